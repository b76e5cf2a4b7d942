/*
 * Works out the physical memory as page count times page size, taking sysconf's -1 as unknown.
 */
#include "platform/MachineMemory.h"

#include <unistd.h>

namespace MachineMemory {

qint64 PhysicalBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Widened before multiplying, as long may have only 32 bits.
    return qint64(pages) * qint64(pageSize);
}

} // namespace MachineMemory
