// The apartments of the Python client's threads, and work that must run on an apartment's thread.
//
// Each Python thread that touches a component object enters a single-threaded apartment of its
// own on first use (EnterApartment) and stays in it until the thread ends, when the platform lets
// the apartment go. Objects are used only on the thread of the apartment they were made in.
//
// Python may drop the last reference to a wrapper on any thread (the garbage collector runs where
// it happens to run). Releasing a single-threaded object from another thread is not allowed, so
// such work is queued for its apartment (RunAtHome) and done by that thread at its next call into
// this module (RunQueued); work for an apartment that has ended is dropped, which leaks the
// reference on purpose: its thread is gone and no thread may touch the object any more.
#pragma once

#include <functional>
#include <memory>

#include "com/apartment.h"

namespace framelynx::python {

using platform::com::Apartment;

// The calling thread's apartment, entered now when the thread is in none. Throws ComError when the
// thread cannot enter a single-threaded apartment (it is in the multithreaded one).
std::shared_ptr<Apartment> EnterApartment();

// Runs `work` now when the calling thread is in `home`, otherwise queues it for `home`'s thread.
void RunAtHome(const std::shared_ptr<Apartment>& home, std::function<void()> work);

// Runs the work queued for the calling thread's apartment. Called with the interpreter lock held.
void RunQueued();

}  // namespace framelynx::python
