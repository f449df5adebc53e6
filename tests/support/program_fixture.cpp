#include "program_fixture.h"

#include "platform/window.h"
#include "settings/settings_store.h"

using namespace plat;

void StoreQuietStart() {
    WriteSetting(SERVER_ACTIVE_SETTING.name, FLAG_FALSE);
    WriteSetting(AUTO_CONNECT_SETTING.name, FLAG_FALSE);
}

BoxRecorder::BoxRecorder() {
    plat::test::SetMessageBoxRecorder([this](const plat::test::MessageBoxCall& call) {
        std::function<void(const plat::test::MessageBoxCall&)> action;
        {
            std::lock_guard guard(lock);
            calls.push_back(call);
            action = whileOpen;
        }
        if (action) action(call);
        return IDOK;
    });
}

void BoxRecorder::WhileOpen(std::function<void(const plat::test::MessageBoxCall&)> action) {
    std::lock_guard guard(lock);
    whileOpen = std::move(action);
}

BoxRecorder::~BoxRecorder() { plat::test::SetMessageBoxRecorder({}); }

std::vector<plat::test::MessageBoxCall> BoxRecorder::Calls() const {
    std::lock_guard guard(lock);
    return calls;
}

std::vector<std::string> BoxRecorder::Texts() const {
    std::lock_guard guard(lock);
    std::vector<std::string> texts;
    for (const auto& call : calls) texts.push_back(call.text);
    return texts;
}

std::size_t BoxRecorder::size() const {
    std::lock_guard guard(lock);
    return calls.size();
}

plat::test::MessageBoxCall BoxRecorder::operator[](std::size_t i) const {
    std::lock_guard guard(lock);
    return calls.at(i);
}

plat::test::MessageBoxCall BoxRecorder::back() const {
    std::lock_guard guard(lock);
    return calls.back();
}

void BoxRecorder::clear() {
    std::lock_guard guard(lock);
    calls.clear();
}
