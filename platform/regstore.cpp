#include "platform/regstore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/regdocument.h"
#include "platform/regfile.h"
#include "platform/timing.h"
#include "platform/win32codes.h"

namespace platform {
namespace {

using regfile::Hive;
using regfile::Key;
using regfile::Value;

// Only permission-type failures keep their own code, so a caller can tell "may not" from "could
// not"; any other errno collapses into one I/O failure.
int32_t ErrnoCode(int err) {
    if (err == EACCES || err == EPERM || err == EROFS) return ERROR_ACCESS_DENIED;
    return ERROR_REGISTRY_IO_FAILED;
}

// Reads by explicit offset, so the result does not depend on the descriptor's file position. On
// false, errno tells why and out may hold a partial text.
bool ReadAll(int fd, std::string* out) {
    out->clear();
    char buf[65536];
    off_t off = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof(buf), off);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out->append(buf, static_cast<size_t>(n));
        off += n;
    }
}

// write may accept fewer bytes than asked, so the loop advances by what was taken until nothing is
// left. An empty text succeeds without a system call.
bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Parent folder by text alone: "/etc/verolt" gives "/etc", "/etc" gives "/", and a bare "x" gives
// ".". Both "/" and "." map to themselves or to each other's fixed form, which lets MakeFolders
// stop climbing.
std::string Folder(const std::string& path) {
    size_t at = path.rfind('/');
    if (at == std::string::npos) return ".";
    return at == 0 ? "/" : path.substr(0, at);
}

// mkdir -p; false with errno set when a level cannot be made.
bool MakeFolders(const std::string& dir, mode_t mode) {
    struct stat st{};
    // The comma expression sets errno before yielding false, so a plain file in the folder's place
    // is reported as ENOTDIR and not as a leftover value.
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
    if (errno != ENOENT) return false;
    std::string parent = Folder(dir);
    // parent equals dir at "/" and ".", which ends the recursion.
    if (parent != dir && !MakeFolders(parent, mode)) return false;
    // Another process may create the folder between the stat and this mkdir, so EEXIST counts as
    // success.
    return ::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

// Reads the hive as it is now; a missing file is an empty hive.
int32_t Load(const std::string& path, Hive* hive) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            *hive = Hive{};
            return ERROR_SUCCESS;
        }
        return ErrnoCode(errno);
    }
    std::string text;
    bool ok = ReadAll(fd, &text);
    // Saved at once, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    if (!ok) return ErrnoCode(err);
    *hive = regfile::Parse(text);
    return ERROR_SUCCESS;
}

// The lock of one hive's changes: a file of its own beside the hive ("<hive>.lock", mode 0600, the
// hive owner's), so that no other user can open it and hold changes up. The hive itself is never
// locked: readers take no lock, they see whole files only because every change is a rename.
class HiveLock {
public:
    HiveLock() = default;
    ~HiveLock() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

    // Tries the lock until it is had or the timing policy's wait is over (ERROR_LOCK_VIOLATION).
    int32_t Take(const std::string& hivePath) {
        const std::string path = hivePath + ".lock";
        const TimingPolicy& timing = Timing();
        const timespec start = timing.Monotonic();
        for (;;) {
            if (fd_ < 0) {
                fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (fd_ < 0) return errno == ELOOP ? ERROR_LOCK_VIOLATION : ErrnoCode(errno);
                if (int32_t rc = CheckOwner(hivePath); rc != ERROR_SUCCESS) return rc;
            }
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                // A lock file removed or replaced while we waited locks nothing: open it again.
                struct stat held{}, named{};
                if (::fstat(fd_, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                    held.st_ino == named.st_ino)
                    return ERROR_SUCCESS;
                ::close(fd_);
                fd_ = -1;
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return ErrnoCode(errno);
            const long waited = ElapsedMs(start, timing.Monotonic());
            if (waited >= timing.registryLockWaitMs) return ERROR_LOCK_VIOLATION;
            const long pause = std::min<long>(timing.registryLockRetryMs, timing.registryLockWaitMs - waited);
            const timespec step{pause / 1000, (pause % 1000) * 1000000L};
            ::nanosleep(&step, nullptr);
        }
    }

private:
    // A regular file of the hive's owner (ours when there is no hive yet), readable by that owner
    // alone. root making the lock of another user's hive hands it to that user.
    int32_t CheckOwner(const std::string& hivePath) {
        struct stat lock{}, hive{};
        if (::fstat(fd_, &lock) != 0) return ErrnoCode(errno);
        if (!S_ISREG(lock.st_mode)) return ERROR_LOCK_VIOLATION;
        const uid_t owner = ::stat(hivePath.c_str(), &hive) == 0 ? hive.st_uid : ::geteuid();
        if (lock.st_uid != owner) {
            if (::geteuid() != 0 || ::fchown(fd_, owner, static_cast<gid_t>(-1)) != 0) return ERROR_LOCK_VIOLATION;
        }
        if ((lock.st_mode & 077) != 0 && ::fchmod(fd_, 0600) != 0) return ERROR_LOCK_VIOLATION;
        return ERROR_SUCCESS;
    }

    // -1 until Lock succeeds, so the destructor closes nothing after a failed Lock.
    int fd_ = -1;
};

// Writes text to a temporary file next to path, syncs it and renames it over path.
int32_t Replace(const std::string& path, mode_t fileMode, const std::string& text) {
    // The temporary file sits in the hive's own folder because rename is atomic only within one
    // file system.
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return ErrnoCode(errno);
    // mkostemp creates the file for its owner only, so the hive's mode is set explicitly,
    // unaffected by the umask. The fsync must come before the rename, or a crash could leave the
    // path naming a file whose content never reached the disk.
    bool ok = ::fchmod(fd, fileMode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    int err = errno;
    // close stands on the left so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return ErrnoCode(err);
    }
    // The rename itself reaches the disk with the folder.
    int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place, so a folder that cannot be opened or synced
    // does not turn the change into an error.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ERROR_SUCCESS;
}

// One change under the lock: fn edits the document and says whether anything changed.
int32_t Modify(const std::string& path, mode_t fileMode, const std::function<int32_t(RegDocument&, bool&)>& fn) {
    const mode_t dirMode = fileMode | ((fileMode & 0444) >> 2);  // x wherever r
    if (!MakeFolders(Folder(path), dirMode)) return ErrnoCode(errno);
    HiveLock lock;
    if (int32_t rc = lock.Take(path); rc != ERROR_SUCCESS) return rc;
    // Opened for writing although it is replaced by a rename: a caller that may not change the
    // hive is refused here, also when its change would leave the text as it is.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, fileMode);
    if (fd < 0) return ErrnoCode(errno);
    std::string text;
    const bool read = ReadAll(fd, &text);
    const int err = errno;
    ::close(fd);
    if (!read) return ErrnoCode(err);
    RegDocument document(std::move(text));
    bool changed = false;
    if (int32_t rc = fn(document, changed); rc != ERROR_SUCCESS || !changed) return rc;
    return Replace(path, fileMode, document.Text());
}

// Key lookup shared by the readers: the root always exists.
int32_t FindKey(const Hive& hive, const std::string& subKey, const Key** key) {
    std::string path;
    // A name that cannot be stored cannot exist either, so readers report it as not found.
    if (!regfile::NormalizePath(subKey, &path)) return ERROR_FILE_NOT_FOUND;
    // Stands in for a root that has no record in the file. The pointer handed out otherwise points
    // into hive, which must outlive its use.
    static const Key kEmptyRoot{};
    *key = hive.Find(path);
    if (*key == nullptr && path.empty()) *key = &kEmptyRoot;
    return *key != nullptr ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "";
}

}  // namespace

RegStore::RegStore(std::string path, mode_t fileMode) : path_(std::move(path)), fileMode_(fileMode) {}

int32_t RegStore::OpenKey(const std::string& subKey) const {
    Hive hive;
    if (int32_t rc = Load(path_, &hive); rc != ERROR_SUCCESS) return rc;
    const Key* key = nullptr;
    return FindKey(hive, subKey, &key);
}

int32_t RegStore::CreateKey(const std::string& subKey, bool* created) {
    if (created) *created = false;
    std::string path;
    if (!regfile::NormalizePath(subKey, &path)) return ERROR_INVALID_PARAMETER;
    return Modify(path_, fileMode_, [&](RegDocument& document, bool& changed) {
        changed = document.AddKey(path);
        if (created) *created = changed;
        return ERROR_SUCCESS;
    });
}

int32_t RegStore::QueryValue(const std::string& subKey, const std::string& name, uint32_t* type, void* data,
                             uint32_t* size) const {
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    Hive hive;
    if (int32_t rc = Load(path_, &hive); rc != ERROR_SUCCESS) return rc;
    const Key* key = nullptr;
    if (int32_t rc = FindKey(hive, subKey, &key); rc != ERROR_SUCCESS) return rc;
    const Value* value = nullptr;
    for (const Value& v : key->values)
        if (regfile::EqualsIgnoringCase(v.name, name)) value = &v;
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    if (type) *type = value->type;
    const uint32_t need = static_cast<uint32_t>(value->data.size());
    if (size == nullptr) return ERROR_SUCCESS;
    // Example: a 6-byte value and a 4-byte buffer give ERROR_MORE_DATA with *size set to 6, so the
    // caller can retry with enough room. With data null this test is skipped and the call only
    // reports the size.
    if (data != nullptr && *size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && need > 0) std::memcpy(data, value->data.data(), need);
    *size = need;
    return ERROR_SUCCESS;
}

int32_t RegStore::SetValue(const std::string& subKey, const std::string& name, uint32_t type, const void* data,
                           uint32_t size) {
    std::string path;
    if (!regfile::NormalizePath(subKey, &path) || !regfile::ValidValueName(name)) return ERROR_INVALID_PARAMETER;
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return Modify(path_, fileMode_, [&](RegDocument& document, bool& changed) {
        if (!path.empty() && document.Hive().Find(path) == nullptr) return ERROR_FILE_NOT_FOUND;
        changed = document.SetValue(path, Value{name, type, std::vector<uint8_t>(bytes, bytes + size)});
        return ERROR_SUCCESS;
    });
}

int32_t RegStore::DeleteValue(const std::string& subKey, const std::string& name) {
    std::string path;
    if (!regfile::NormalizePath(subKey, &path)) return ERROR_FILE_NOT_FOUND;
    return Modify(path_, fileMode_, [&](RegDocument& document, bool& changed) {
        changed = document.DeleteValue(path, name);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

int32_t RegStore::DeleteKey(const std::string& subKey) {
    std::string path;
    if (!regfile::NormalizePath(subKey, &path)) return ERROR_FILE_NOT_FOUND;
    if (path.empty()) return ERROR_INVALID_PARAMETER;
    return Modify(path_, fileMode_, [&](RegDocument& document, bool& changed) {
        if (document.Hive().Find(path) == nullptr) return ERROR_FILE_NOT_FOUND;
        if (!document.Hive().Children(path).empty()) return ERROR_ACCESS_DENIED;
        changed = document.DeleteKey(path);
        return ERROR_SUCCESS;
    });
}

// Each call loads the file anew, so an index refers to the hive as it is at that call and may name
// another sub-key after a change.
int32_t RegStore::EnumKey(const std::string& subKey, uint32_t index, std::string* name) const {
    Hive hive;
    if (int32_t rc = Load(path_, &hive); rc != ERROR_SUCCESS) return rc;
    const Key* key = nullptr;
    if (int32_t rc = FindKey(hive, subKey, &key); rc != ERROR_SUCCESS) return rc;
    std::string path;
    // The result needs no check: FindKey has already normalized the same subKey successfully.
    regfile::NormalizePath(subKey, &path);
    std::vector<std::string> children = hive.Children(path);
    if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
    if (name) *name = children[index];
    return ERROR_SUCCESS;
}

int32_t RegStore::EnumValue(const std::string& subKey, uint32_t index, std::string* name, uint32_t* type,
                            std::vector<uint8_t>* data) const {
    Hive hive;
    if (int32_t rc = Load(path_, &hive); rc != ERROR_SUCCESS) return rc;
    const Key* key = nullptr;
    if (int32_t rc = FindKey(hive, subKey, &key); rc != ERROR_SUCCESS) return rc;
    if (index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = key->values[index];
    if (name) *name = v.name;
    if (type) *type = v.type;
    if (data) *data = v.data;
    return ERROR_SUCCESS;
}

std::string CurrentUserHivePath() {
    // XDG: a relative XDG_CONFIG_HOME is invalid and ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base = (config != nullptr && config[0] == '/') ? std::string(config) : HomeFolder() + "/.config";
    return base + "/verolt/registry.reg";
}

std::string LocalMachineHivePath() { return "/etc/verolt/registry.reg"; }

std::unique_ptr<RegStore> OpenCurrentUserStore() { return std::make_unique<RegStore>(CurrentUserHivePath(), 0600); }

std::unique_ptr<RegStore> OpenLocalMachineStore() { return std::make_unique<RegStore>(LocalMachineHivePath(), 0644); }

}  // namespace platform
