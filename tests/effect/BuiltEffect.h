// The built .qvx opened the way a host opens it, with one host serving the callbacks and a pair
// of records for calling FilterMain directly.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <qvhost/Host.h>
#include <qvhost/PluginLibrary.h>

class BuiltEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        library_ = qvhost::PluginLibrary::Open(QV_REVERB_QVX, error);
        ASSERT_NE(library_, nullptr) << error;
        filterMain_ = library_->ResolveEntryPoint(QVX_FILTER_MAIN_SYMBOL, error);
        ASSERT_NE(filterMain_, nullptr) << error;
        host_.FillInRecord(in_, nullptr);
    }

    QvxErrorCode Run(int32_t command) { return filterMain_(command, &in_, &out_, nullptr, nullptr); }

    qvhost::Host host_;
    qvhost::Host::Scope scope_{host_};
    std::unique_ptr<qvhost::PluginLibrary> library_;
    QvxFilterMainFn filterMain_ = nullptr;
    QvxHostInRecord in_{};
    QvxHostOutRecord out_{};
};
