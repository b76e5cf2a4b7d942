#include "app/TProgram.h"

#include "app/Globals.h"
#include "config/TDataModuleConfig.h"

#include <QCoreApplication>

#include <new>

namespace {

// Points the global at the object before its constructor runs, so that a creation handler may use
// its own global as well as those of the objects made before it.
template <class T, class... Args>
void construct(std::unique_ptr<T> &owner, T *&global, Args &&...args)
{
    void *storage = ::operator new(sizeof(T));
    global = static_cast<T *>(storage);
    try {
        T *object = new (storage) T(std::forward<Args>(args)...);
        global = object;
        owner.reset(object);
    } catch (...) {
        global = nullptr;
        ::operator delete(storage);
        throw;
    }
}

template <class T>
void destroy(std::unique_ptr<T> &owner, T *&global)
{
    owner.reset();
    global = nullptr;
}

} // namespace

TProgram::TProgram() = default;

TProgram::~TProgram() { Destroy(); }

void TProgram::Create()
{
    construct(FDataModuleConfig, DataModuleConfig, QCoreApplication::applicationDirPath());
}

void TProgram::Destroy()
{
    destroy(FDataModuleConfig, DataModuleConfig);
}
