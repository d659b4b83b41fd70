#pragma once
// Auto-reset event on an eventfd. Set() raises the count; a successful Wait() consumes the whole
// count, so many Sets before a wait wake exactly one waiter once.
//
// The same class serves as a stop event: fd() is readable while the event is set, so a listener
// puts it into its poll set next to its socket or device, and consumes it with Wait(0) when it
// wakes. Set() never blocks.
namespace platform {

class AutoResetEvent {
public:
    AutoResetEvent();
    ~AutoResetEvent();
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set();
    // true when the event was set within ms (negative: no limit); the event is then reset.
    bool Wait(int ms);
    // -1 when the eventfd could not be created (Set does nothing, Wait gives false after the time).
    int fd() const;

private:
    int fd_;
};

}  // namespace platform
