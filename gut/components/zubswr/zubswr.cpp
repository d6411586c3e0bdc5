#include "zubswr/zubswr.h"

namespace ZubSwr {

Framework::Framework(ZubNet::Framework& lan) : m_lan(lan), m_controller(*this), m_loader(*this) {}

Framework::~Framework()
{
    Shutdown();
}

bool Framework::Initialize(bool serving)
{
    m_serving.store(serving);
    if (!m_controller.Initialize())
        return false;
    return m_loader.Initialize();
}

void Framework::Shutdown()
{
    m_controller.Shutdown();
    m_loader.Shutdown();
}

Framework* Get()
{
    static Framework framework(*ZubNet::Get());
    return &framework;
}

} // namespace ZubSwr
