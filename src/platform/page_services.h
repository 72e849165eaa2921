// The page's services in the main webview: the internal origin served from the asset table, the
// IPC scheme with the bridge object, events and channels, and (in test builds) automation.
#pragma once

namespace velmor::platform {

class GtkApp;

// Registers the services with the application before its first webview exists.
void install_page_services(GtkApp& app);

// Development builds: WebDriver automation and the page's console on standard output.
void install_development_hooks(GtkApp& app);

}  // namespace velmor::platform
