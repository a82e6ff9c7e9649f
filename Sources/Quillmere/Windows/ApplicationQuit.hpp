#pragma once

namespace quillmere {

// Leaves the event loop with status 0; the teardown hangs off the application's aboutToQuit.
// Every way out (the tray's quit, its Ctrl+Q, a logout's SIGTERM) comes here.
void quitApplication();

} // namespace quillmere
