#pragma once
// The one place where the module finds the services that stand in for the Windows platform: the clock, the
// suite folder, the registry store, host libraries, workstation facts and (in the widgets layer) dialogs.
// Each service is an interface with a static createDefault() that builds the real one on first use; a test
// swaps in its own with ScopedService for the length of a test and gets the previous one back afterwards.
//
//     zb::ScopedService<zb::Clock> clock(std::make_unique<zb::FakeClock>());
//     zb::Platform::get<zb::Clock>().now();
#include <memory>
#include <mutex>
#include <utility>

namespace zb {

class Platform {
public:
    // The service in use, created with S::createDefault() when none has been set.
    template <class S> static S& get() {
        std::lock_guard lock(mutex());
        auto& service = slot<S>();
        if (!service) {
            service = S::createDefault();
        }
        return *service;
    }

    // Puts a service in place and hands back the one it replaces (null when the default was never built).
    template <class S> static std::unique_ptr<S> set(std::unique_ptr<S> service) {
        std::lock_guard lock(mutex());
        return std::exchange(slot<S>(), std::move(service));
    }

private:
    template <class S> static std::unique_ptr<S>& slot() {
        static std::unique_ptr<S> service;
        return service;
    }
    static std::recursive_mutex& mutex() {
        // Recursive: a default service may itself read another service while it is being built.
        static std::recursive_mutex m;
        return m;
    }
};

// Replaces a service for the lifetime of this object (a test's scope) and restores the previous one.
template <class S> class ScopedService {
public:
    explicit ScopedService(std::unique_ptr<S> service)
        : m_service(service.get()), m_previous(Platform::set<S>(std::move(service))) {}
    ~ScopedService() { Platform::set<S>(std::move(m_previous)); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

    S& operator*() const { return *m_service; }
    S* operator->() const { return m_service; }

private:
    S* m_service;
    std::unique_ptr<S> m_previous;
};

} // namespace zb
