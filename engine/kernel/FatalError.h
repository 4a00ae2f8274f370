#pragma once

// Fatal engine errors go through one installable handler. The default shows
// a box captioned as given and ends the process with exit code 1; tests
// install a handler that records or throws.
using FatalErrorHandler = void (*)(const char* caption, const char* text);

FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler);

// Never returns: if the handler comes back, the process exits with code 1.
[[noreturn]] void FatalError(const char* caption, const char* text);
// "ERROR" box with "%s %s\n" of message and file path, as the loaders report.
[[noreturn]] void FatalErrorWithPath(const char* message, const char* path);
