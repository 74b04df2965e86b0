#pragma once

// A scripted USB keyboard watcher: the keyboards attached at start, then arrivals and removals
// when the test says. It can also refuse to start, as a machine without a device manager does.

#include "platform/devices/UsbKeyboards.h"

#include <vector>

namespace vltest {

class FakeUsbKeyboardWatcher : public platform::UsbKeyboardWatcher {
public:
    // What the test scripts; the watcher made for the program shares it.
    struct Script {
        std::vector<platform::UsbKeyboardInterface> attached;
        bool failsToStart = false;
        int starts = 0;
        Handlers handlers;

        void arrive(const platform::UsbKeyboardInterface &keyboard)
        {
            attached.push_back(keyboard);
            if (handlers.added)
                handlers.added(keyboard);
        }
        // The device manager tells only where a removed keyboard was.
        void remove(const std::optional<QString> &location)
        {
            if (handlers.removed)
                handlers.removed(platform::UsbKeyboardInterface{location, std::nullopt});
        }
    };

    explicit FakeUsbKeyboardWatcher(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    bool start(Handlers handlers) override
    {
        ++m_script->starts;
        if (m_script->failsToStart)
            return false;
        m_script->handlers = std::move(handlers);
        for (const platform::UsbKeyboardInterface &keyboard : m_script->attached)
            if (m_script->handlers.added)
                m_script->handlers.added(keyboard);
        return true;
    }

    QString errorString() const override
    {
        return m_script->failsToStart ? QStringLiteral("the device manager (udev) could not be opened") : QString();
    }

    ~FakeUsbKeyboardWatcher() override { m_script->handlers = {}; }

    static platform::UsbKeyboardWatcherFactory factory(std::shared_ptr<Script> script)
    {
        return [script] { return std::make_unique<FakeUsbKeyboardWatcher>(script); };
    }

private:
    std::shared_ptr<Script> m_script;
};

}  // namespace vltest
