// The program's own texts (menus, tray menu, native dialogs) in the two interface languages.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "settings.h"

namespace velmor::texts {

// Entry n of one table is the translation of entry n of the other.
using Texts = std::array<std::string_view, 36>;

// The entries by use.
enum Text : std::size_t {
    about = 0,
    settings = 1,
    check_updates = 2,
    services = 3,
    hide = 4,
    hide_others = 5,
    show_all = 6,
    quit = 7,
    file = 8,
    close_window = 9,
    edit = 10,
    undo = 11,
    redo = 12,
    cut = 13,
    copy = 14,
    paste = 15,
    select_all = 16,
    view = 17,
    reload = 18,
    zoom_in = 19,
    zoom_out = 20,
    actual_size = 21,
    full_screen = 22,
    developer_tools = 23,
    window = 24,
    minimize = 25,
    zoom = 26,
    open = 27,
    do_not_disturb = 28,
    stays_connected_title = 29,
    stays_connected_message = 30,
    stays_connected_ok = 31,
    unsaved_title = 32,
    unsaved_message = 33,
    unsaved_stay = 34,
    unsaved_discard = 35,
};

extern const Texts TEXTS_RU;
extern const Texts TEXTS_EN;

const Texts& of(Language language);

}  // namespace velmor::texts
