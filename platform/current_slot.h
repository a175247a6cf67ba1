#pragma once
// The one object of a process-wide service (the counter, the system clock,
// the notifier) in use right now. The program or a test puts one in place
// and keeps owning it; while none is, the service's own default answers.

#include <atomic>

namespace platform {

template <class Service>
class CurrentSlot {
public:
    // The installed object; nullptr while none is (the caller's default
    // is made only then, as making it may cost).
    Service* Get() const { return current_.load(std::memory_order_acquire); }
    void Set(Service* service) { current_.store(service, std::memory_order_release); }
    // Puts `service` in place and returns the one it replaces, so that a
    // scope can bring that one back.
    Service* Exchange(Service* service)
    {
        return current_.exchange(service, std::memory_order_acq_rel);
    }

private:
    std::atomic<Service*> current_{nullptr};
};

} // namespace platform
