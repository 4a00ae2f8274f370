#pragma once

// What the menus need of online play, owned here and connected by the online
// layer at start-up. With nothing connected there is no session: the menus
// take the offline path.
class IMenuNetwork
{
public:
    // A session is running and wants its packets pumped each step.
    virtual bool IsRunning() = 0;
    virtual void UpdateNetwork() = 0;
    virtual void ShutdownNetwork() = 0;

protected:
    ~IMenuNetwork() = default;
};

// Null when online play is not connected.
IMenuNetwork* GetMenuNetwork();
void SetMenuNetwork(IMenuNetwork* network);
