// A save panel that answers at once: with the path it is given, or as cancelled; or, told to
// drop its answer, as a panel that ends unanswered.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/save_panel.h"

namespace velmor::test {

class FakeSavePanel : public platform::SavePanel {
public:
    void show(platform::Window&, const std::string& name, runtime::Sender<platform::SaveAnswer> answer) override {
        proposed.push_back(name);
        if (drop) return;
        (void)answer.try_send(next ? platform::SaveAnswer(std::optional(*next))
                                   : platform::SaveAnswer(std::optional<std::filesystem::path>()));
    }
    std::optional<std::filesystem::path> next;
    bool drop = false;
    std::vector<std::string> proposed;
};

}  // namespace velmor::test
