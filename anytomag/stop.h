// How a worker process stops. Until an input's outputs are published,
// everything a conversion writes lies in its private folder, which the
// batch removes; so a stop signal ends a worker at once, whatever it is
// doing (a libvips computation, a read, waiting for tulve). Only while it
// publishes, which is short, does the signal wait for the outputs to be
// renamed into place or removed.
#pragma once

namespace anytomag::stop {

// In a worker process: SIGINT, SIGTERM and SIGHUP end it as above.
void end_worker_on_signal();

// While one lives, a stop signal is only noted; the worker ends when the
// last one goes. Nothing is published once requested() is true.
class publishing {
public:
    publishing();
    ~publishing();
    publishing(const publishing&) = delete;
    publishing& operator=(const publishing&) = delete;
    static bool requested();
};

}  // namespace anytomag::stop
