// Starting and stopping the worker threads.
#pragma once

#include <atomic>
#include <glib.h>

// Starts a joinable worker; the handle is NULL when the thread could not start.
GThread *start_worker(const char *name, GThreadFunc body);

// Asks a worker to end and waits for it. Called with the toolkit lock held:
// the lock is released around the join, since the worker may be waiting for
// it to finish showing or hiding a widget. Does nothing for a NULL handle.
void stop_worker(GThread *&tag, std::atomic<bool> &terminated);
