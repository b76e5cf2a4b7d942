#pragma once

#include <condition_variable>
#include <mutex>

// Holds a loopback server's handler until the test lets it go, so a stalled answer needs no
// sleeping. Open it before stopping the server.
class Gate {
public:
    void Wait()
    {
        std::unique_lock lock(FMutex);
        FOpened.wait(lock, [this] { return FOpen; });
    }
    void Open()
    {
        {
            std::lock_guard lock(FMutex);
            FOpen = true;
        }
        FOpened.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FOpened;
    bool FOpen = false;
};
