// The program's managed objects: registered once, looked up by type, owned by the program's owner
// (program.h) and released by it after the last task has ended.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "result.h"

namespace velmor {

class Managed {
public:
    Managed() = default;
    Managed(const Managed&) = delete;
    Managed& operator=(const Managed&) = delete;
    ~Managed() { release(); }

    // Registers the object under its type; the first registration of a type stays.
    template <class T>
    void manage(std::shared_ptr<T> object) {
        std::lock_guard g(lock_);
        if (objects_.emplace(std::type_index(typeid(T)), object).second) order_.push_back({typeid(T), object});
    }
    // A shared handle, for tasks: what they hold stays alive however the program ends.
    template <class T>
    std::shared_ptr<T> handle() const {
        std::lock_guard g(lock_);
        auto it = objects_.find(std::type_index(typeid(T)));
        return it == objects_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }
    template <class T>
    T* try_state() const {
        return handle<T>().get();
    }
    template <class T>
    T& state() const {
        if (T* p = try_state<T>()) return *p;
        fatal(std::string("state is not managed: ") + typeid(T).name());
    }
    std::vector<std::type_index> managed_order() const {
        std::lock_guard g(lock_);
        std::vector<std::type_index> out;
        for (const auto& entry : order_) out.push_back(entry.type);
        return out;
    }
    // Drops the objects, the last registered first. Holders of handles keep theirs.
    void release() {
        std::vector<Entry> order;
        {
            std::lock_guard g(lock_);
            objects_.clear();
            order.swap(order_);
        }
        while (!order.empty()) order.pop_back();
    }

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> object;
    };
    mutable std::mutex lock_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
    std::vector<Entry> order_;
};

}  // namespace velmor
