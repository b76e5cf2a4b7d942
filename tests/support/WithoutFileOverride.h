#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Tests run as root, and root passes over file permissions. While this object lives, the calling
// thread is held to them like any other account: the two capabilities that pass over them leave
// its effective set (they stay permitted, so the destructor can take them back). Capabilities
// belong to a thread, so only file calls made on the creating thread are held.
class WithoutFileOverride {
public:
    WithoutFileOverride()
    {
        FHeader.version = _LINUX_CAPABILITY_VERSION_3;
        FHeader.pid = 0;
        FActive = ::syscall(SYS_capget, &FHeader, FSaved) == 0;
        if (!FActive)
            return;
        __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        FActive = ::syscall(SYS_capset, &FHeader, reduced) == 0;
    }
    ~WithoutFileOverride()
    {
        if (FActive)
            ::syscall(SYS_capset, &FHeader, FSaved);
    }
    WithoutFileOverride(const WithoutFileOverride &) = delete;
    WithoutFileOverride &operator=(const WithoutFileOverride &) = delete;

    // False when the capabilities could not be dropped; a test that needs them dropped says so.
    bool Active() const { return FActive; }

private:
    __user_cap_header_struct FHeader{};
    __user_cap_data_struct FSaved[2]{};
    bool FActive = false;
};
