// What the window layer's Xlib backends share: the process-wide X error handler.
#pragma once

/// Installs the handler that ignores errors about windows that are already gone (normal at
/// shutdown and with short-lived peers) and reports the rest on standard error, instead of
/// Xlib's default, which ends the process. Xlib keeps one handler for every connection.
void installX11ErrorHandler();
