#pragma once
#include "platform/store/Store.h"

namespace plat::store
{

// Something that takes delivered callbacks or call results. The payload is
// the event record whose CALLBACK_ID equals id.
class ICallbackTarget
{
public:
    virtual void OnStoreEvent(int id, const void* payload, bool ioFailure) = 0;

protected:
    ~ICallbackTarget() = default;
};

// A callback goes to every target registered for its id.
void RegisterCallback(ICallbackTarget* target, int id);
void UnregisterCallback(ICallbackTarget* target, int id);
// A call result goes once to the target registered for its handle, which is
// then unregistered; a result whose handle has no target is dropped.
void RegisterCallResult(ICallbackTarget* target, CallHandle call);
void UnregisterCallResult(ICallbackTarget* target, CallHandle call);

// A member function bound to a callback for the life of the object.
// T is an event record with a CALLBACK_ID.
template <class Owner, class T> class Callback final : private ICallbackTarget
{
public:
    using Handler = void (Owner::*)(const T* event);

    Callback(Owner* owner, Handler handler) : TheOwner(owner), TheHandler(handler) { Register(); }
    ~Callback() { Unregister(); }
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;

    void Register()
    {
        if (!Registered)
            RegisterCallback(this, T::CALLBACK_ID);
        Registered = true;
    }
    void Unregister()
    {
        if (Registered)
            UnregisterCallback(this, T::CALLBACK_ID);
        Registered = false;
    }
    bool IsRegistered() const { return Registered; }

private:
    void OnStoreEvent(int, const void* payload, bool) override
    {
        (TheOwner->*TheHandler)(static_cast<const T*>(payload));
    }

    Owner* TheOwner;
    Handler TheHandler;
    bool Registered = false;
};

// Holds at most one outstanding request: Set replaces (and so drops) the
// one held before; the result is delivered once, then the holder is empty.
template <class Owner, class T> class CallResult final : private ICallbackTarget
{
public:
    using Handler = void (Owner::*)(const T* result, bool ioFailure);

    CallResult() = default;
    ~CallResult() { Cancel(); }
    CallResult(const CallResult&) = delete;
    CallResult& operator=(const CallResult&) = delete;

    void Set(CallHandle call, Owner* owner, Handler handler)
    {
        Cancel();
        if (call == 0)
            return;
        Call = call;
        TheOwner = owner;
        TheHandler = handler;
        RegisterCallResult(this, call);
    }
    void Cancel()
    {
        if (Call != 0)
            UnregisterCallResult(this, Call);
        Call = 0;
    }
    bool IsActive() const { return Call != 0; }
    CallHandle GetCall() const { return Call; }

private:
    void OnStoreEvent(int, const void* payload, bool ioFailure) override
    {
        Call = 0; // delivered: the store has already dropped the registration
        (TheOwner->*TheHandler)(static_cast<const T*>(payload), ioFailure);
    }

    CallHandle Call = 0;
    Owner* TheOwner = nullptr;
    Handler TheHandler = nullptr;
};

} // namespace plat::store
