#pragma once
// Simulated terminals for the benchmarks: the process moves into a network namespace of its own
// with a veth link (this side 198.18.1.20/24, the terminals 198.18.1.1/24); the discovery
// responder runs in a child process standing in the peer's namespace, so that its CPU time is not
// counted for the search. The child is forked while the process has one thread.
#include <sys/types.h>

#include <memory>
#include <string>

namespace netns {
class Peer;
}

namespace benchworld {

class Terminals {
public:
    Terminals();
    ~Terminals();  // ends the responder process
    Terminals(const Terminals&) = delete;
    Terminals& operator=(const Terminals&) = delete;

    // Enters the namespace, makes the link and starts the responder process. Call it first, while
    // the process has one thread. False with the reason (netns::RefusalText() for the namespace).
    bool Start(std::string* error);
    // From now on count terminals (distinct MAC addresses) answer each request, spread evenly over
    // the first second after it. False when the responder could not be (re)started.
    bool Serve(int count, std::string* error);
    int Count() const { return count_; }

private:
    std::unique_ptr<netns::Peer> peer_;
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    int count_ = 0;
};

// CPU time of every thread of this process, in milliseconds.
double ProcessCpuMs();

}  // namespace benchworld
