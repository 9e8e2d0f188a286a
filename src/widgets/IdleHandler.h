#pragma once
#include <functional>

// The application's idle time: a handler run whenever the GUI thread's event queue has just
// become empty.

// Runs `handler` whenever the event queue has just become empty (the GUI thread's dispatcher
// is about to wait). Replaces the handler installed before; nullptr removes it.
void SetIdleHandler(std::function<void()> handler);
// Runs the idle handler now (tests, and code that needs the screen in step at once).
void RunIdle();
