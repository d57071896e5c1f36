// The probe fixture loaded and globally set up, with its call log at hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <qvhost/Effect.h>
#include <qvhost/Host.h>
#include "fixtures/probe/ProbeLog.h"

inline std::string FixturePath(const std::string& name) {
    return std::string(QV_FIXTURES_DIR) + "/" + name;
}

class ProbeEffect {
public:
    explicit ProbeEffect(qvhost::Host& host) {
        std::string error;
        effect_ = qvhost::Effect::Load(host, FixturePath("probe.qvx"), error);
        EXPECT_NE(effect_, nullptr) << error;
        if (effect_ != nullptr) {
            EXPECT_TRUE(effect_->GlobalSetup().Ok());
        }
    }

    qvhost::Effect& effect() { return *effect_; }
    // Read through the master word each time: the block may have moved.
    probe::Log& log() { return *static_cast<probe::Log*>(*effect_->GlobalData()); }
    const probe::Call& call(int32_t i) { return log().calls[i]; }

private:
    std::unique_ptr<qvhost::Effect> effect_;
};
