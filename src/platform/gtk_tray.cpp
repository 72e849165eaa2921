// The tray icon as a StatusNotifierItem (libayatana-appindicator). Without a tray host on the
// session the library falls back by itself, and nothing fails.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "platform/gtk_app.h"

namespace velmor::platform {

namespace {

// Indicators take their image as an icon name in a folder of icons. Panels here do not tint
// icons as the glyph's template form expects; its light rim keeps the dark shape visible on dark
// panels.
constexpr const char* ICON_NAME = "velmor-tray";

Result<std::filesystem::path> write_icon(const std::string& identifier, const images::Rgba& glyph) {
    std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / identifier;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return error("cannot create folder " + dir.string() + ": " + ec.message());
    GdkPixbuf* pb = gdk_pixbuf_new_from_data(glyph.pixels, GDK_COLORSPACE_RGB, TRUE, 8, glyph.width, glyph.height,
                                             glyph.width * 4, nullptr, nullptr);
    auto file = dir / (std::string(ICON_NAME) + ".png");
    GError* err = nullptr;
    bool saved = gdk_pixbuf_save(pb, file.c_str(), "png", &err, nullptr);
    g_object_unref(pb);
    if (!saved) {
        std::string text = "cannot write the tray icon: " + std::string(err ? err->message : file.string());
        g_clear_error(&err);
        return error(text);
    }
    return dir;
}

class GtkTray : public Tray {
public:
    GtkTray(GtkApp& app, std::string id, AppIndicator* indicator) : app_(app), id_(std::move(id)), indicator_(indicator) {}
    ~GtkTray() override {
        if (menu_) gtk_widget_destroy(menu_);
    }

    std::string id() const override { return id_; }

    Result<void> set_menu(const Menu& menu) override {
        auto popup = app_.popup_menu(menu);
        if (!popup) return error(popup.error());
        app_indicator_set_menu(indicator_.get(), GTK_MENU(*popup));
        if (menu_) gtk_widget_destroy(menu_);
        menu_ = *popup;
        return {};
    }

private:
    GtkApp& app_;
    std::string id_;
    GObjectPtr<AppIndicator> indicator_;
    GtkWidget* menu_ = nullptr;
};

}  // namespace

Result<Tray*> GtkApp::build_tray(const TrayIcon& icon) {
    if (tray_) return error("a tray icon exists");
    auto dir = write_icon(context_->identifier, icon.image);
    if (!dir) return error(dir.error());
    // Without a tray host the library falls back to a status icon and looks for this folder in
    // the icon theme's search path; its loop reads past the end of that list when the folder is
    // missing (AddressSanitizer stops the program there). Added first, the folder is found.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), dir->c_str());
    // The indicator's id is what hosts remember it by, so it is the application's identifier;
    // the program finds the icon by its own id.
    AppIndicator* indicator = app_indicator_new_with_path(context_->identifier.c_str(), ICON_NAME,
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir->c_str());
    // Indicators have no tooltip; hosts show the title in its place.
    app_indicator_set_title(indicator, icon.tooltip.c_str());
    auto tray = std::make_unique<GtkTray>(*this, icon.id, indicator);
    if (auto r = tray->set_menu(icon.menu); !r) return error(r.error());
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    tray_ = std::move(tray);
    return tray_.get();
}

Tray* GtkApp::tray(std::string_view id) { return tray_ && tray_->id() == id ? tray_.get() : nullptr; }

}  // namespace velmor::platform
