// mountns-run: runs a program in a private mount namespace in which chosen folders of the machine
// are replaced, so that a test of a program with fixed machine locations (a hive under /etc, shared
// memory objects) neither sees nor touches the machine's own files.
//
//   mountns-run [--bind SRC DST]... [--tmpfs DIR]... -- PROG [ARG...]
//
// --bind puts the folder SRC in DST's place; when DST does not exist, its parent is shadowed by a
// copy of its entries (each bound to the original) that holds an empty DST, so the machine gets no
// new folder. --tmpfs puts an empty private tmpfs in DIR's place. As root the namespace is a mount
// namespace alone, otherwise a user and mount namespace that maps the caller's own ids. Nothing
// mounted here is seen outside, and all of it goes with the program. Exit status: PROG's; 125 when
// the namespace or a mount cannot be made (with the reason on standard error).
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSetupFailed = 125;

bool Fail(const std::string& what) {
    std::fprintf(stderr, "mountns-run: %s: %s\n", what.c_str(), std::strerror(errno));
    return false;
}

bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Fail(std::string("open ") + path);
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok || Fail(std::string("write ") + path);
}

bool EnterNamespace() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0) return Fail("unshare(CLONE_NEWNS) as root");
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return Fail("unshare(CLONE_NEWUSER|CLONE_NEWNS): root or unprivileged user namespaces are needed");
        const std::string u = std::to_string(uid), g = std::to_string(gid);
        if (!WriteProcFile("/proc/self/setgroups", "deny") || !WriteProcFile("/proc/self/uid_map", u + " " + u + " 1\n") ||
            !WriteProcFile("/proc/self/gid_map", g + " " + g + " 1\n"))
            return false;
    }
    // Nothing mounted from here on reaches the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail("make / private");
    return true;
}

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Puts a copy of folder in its own place: a tmpfs holding one entry per original entry (folders,
// files and the like bound to the originals, symbolic links copied), plus the empty folder extra.
bool ShadowWithExtraFolder(const std::string& folder, const std::string& extra) {
    char pattern[] = "/tmp/mountns-run-XXXXXX";
    const char* temp = mkdtemp(pattern);
    if (!temp) return Fail("mkdtemp");
    const std::string shadow = temp;
    bool ok = mount("tmpfs", shadow.c_str(), "tmpfs", 0, "mode=0755") == 0 || Fail("tmpfs on " + shadow);
    DIR* dir = ok ? opendir(folder.c_str()) : nullptr;
    if (ok && !dir) ok = Fail("open " + folder);
    while (ok && dir) {
        const dirent* entry = readdir(dir);
        if (!entry) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string from = folder + "/" + name, to = shadow + "/" + name;
        struct stat st {};
        if (lstat(from.c_str(), &st) != 0) continue;  // gone meanwhile
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(from.c_str(), target, sizeof target - 1);
            if (n < 0) continue;
            target[n] = '\0';
            ok = symlink(target, to.c_str()) == 0 || Fail("symlink " + to);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            ok = mkdir(to.c_str(), 0755) == 0 || Fail("mkdir " + to);
        } else {
            const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ok = fd >= 0 || Fail("create " + to);
            if (fd >= 0) close(fd);
        }
        if (ok) ok = mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 || Fail("bind " + from);
    }
    if (dir) closedir(dir);
    if (ok) ok = mkdir((shadow + "/" + extra).c_str(), 0755) == 0 || Fail("mkdir " + extra + " in the copy");
    if (ok) ok = mount(shadow.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 || Fail("bind over " + folder);
    // The copy stays in folder's place; its temporary mount point goes.
    umount2(shadow.c_str(), MNT_DETACH);
    rmdir(shadow.c_str());
    return ok;
}

bool Bind(const std::string& from, const std::string& to) {
    struct stat st {};
    if (stat(to.c_str(), &st) != 0) {
        const std::string parent = Parent(to);
        if (!ShadowWithExtraFolder(parent, to.substr(parent.size() == 1 ? 1 : parent.size() + 1))) return false;
    }
    return mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0 || Fail("bind " + from + " over " + to);
}

int Usage() {
    std::fprintf(stderr, "usage: mountns-run [--bind SRC DST]... [--tmpfs DIR]... -- PROG [ARG...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> binds;
    std::vector<std::string> tmpfs;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") break;
        if (a == "--bind" && i + 2 < argc) {
            binds.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (a == "--tmpfs" && i + 1 < argc) {
            tmpfs.emplace_back(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (i + 1 >= argc) return Usage();
    if (!EnterNamespace()) return kSetupFailed;
    for (const auto& [from, to] : binds)
        if (!Bind(from, to)) return kSetupFailed;
    for (const std::string& dir : tmpfs)
        if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
            Fail("tmpfs on " + dir);
            return kSetupFailed;
        }
    execv(argv[i + 1], argv + i + 1);
    Fail(std::string("run ") + argv[i + 1]);
    return kSetupFailed;
}
