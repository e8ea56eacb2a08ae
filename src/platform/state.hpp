// Per-application state, registered once by type and looked up by type from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

namespace kv::platform {

class StateRegistry {
  public:
    StateRegistry() = default;
    StateRegistry(StateRegistry&& other) noexcept {
        std::lock_guard lock(other.mutex_);
        values_ = std::move(other.values_);
    }
    StateRegistry& operator=(StateRegistry&& other) noexcept {
        std::scoped_lock lock(mutex_, other.mutex_);
        values_ = std::move(other.values_);
        return *this;
    }

    // Registers a value of type T built from `args`; a type registered before keeps its value.
    template <class T, class... Args>
    bool manage(Args&&... args) {
        std::lock_guard lock(mutex_);
        return values_.try_emplace(typeid(T), std::make_shared<T>(std::forward<Args>(args)...))
            .second;
    }

    template <class T>
    std::shared_ptr<T> try_get() const {
        std::lock_guard lock(mutex_);
        auto found = values_.find(typeid(T));
        if (found == values_.end()) return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

    void merge_from(StateRegistry& other) {
        std::scoped_lock lock(mutex_, other.mutex_);
        values_.merge(other.values_);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace kv::platform
