// A signal-waiting thread turns stop signals into a quit of the user-interface loop.
#include "programs/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "acquisition/daq_loop.h"
#include "acquisition/realtime_backlog.h"
#include "acquisition/start_stop.h"
#include "platform/ui/ui_loop.h"
#include "platform/ui/userint.h"

void end_program_on_request()
{
    // Asked first: a popup open now, or raised on the way out, then ends at once instead of keeping the program alive
    // until someone answers it.
    QuitUserInterface(0);
    // The run in progress is stored and tested as at Stop before the program goes; a tick of the loop in a popup of its
    // own ends it when the tick is done, and a kept wafer's test that let this request in when the test is done.
    if (!acquisition_loop_busy() && !realtime_test_running()) end_acquisition_for_exit();
}

void install_stop_signals()
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // Handlers may not touch the model; the waiting thread posts the quit to
    // the user-interface thread instead. It lives until the process ends.
    std::thread([stops] {
        for (;;) {
            int signal = 0;
            if (sigwait(&stops, &signal) == 0) vui::post_task(end_program_on_request);
        }
    }).detach();
}
