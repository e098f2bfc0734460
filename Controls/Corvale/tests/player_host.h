// A test host of the player control: registers Corvale.so with flx-regsvr in the test process's
// platform prefix, creates the control by its ProgID through the component runtime on the test's
// single-threaded apartment, and serves the thread's messages (where the control shows its frames)
// while waiting for a condition, up to a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "corvale.h"
#include "clips.h"
#include "serve_messages.h"
#include "testing/server_host.h"
#include "window/window.h"

namespace corvale::testing {

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        const auto registered = platform::testing::RunRegisteringTool({CORVALE_MODULE});
        ASSERT_EQ(registered.exitCode, 0) << registered.output;
        CLSID clsid {};
        ASSERT_EQ(CLSIDFromProgID(u"Corvale.VideoDxPlayer.1", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPlayerControl,
                                   reinterpret_cast<void**>(&player)),
                  S_OK);
    }
    void TearDown() override
    {
        if (player)
            player->Release();
        CoUninitialize();
    }

    HRESULT Open(const std::string& path)
    {
        BSTR name = SysAllocString(platform::Utf8ToUtf16(path).c_str());
        const HRESULT result = player->SetFileName(name);
        SysFreeString(name);
        return result;
    }
    LONG Position()
    {
        LONG position = -1;
        player->GetPosition(&position);
        return position;
    }
    LONG State()
    {
        LONG state = -1;
        player->GetState(&state);
        return state;
    }
    bool Tracking()
    {
        VARIANT_BOOL tracking = VARIANT_FALSE;
        player->GetTracking(&tracking);
        return tracking == VARIANT_TRUE;
    }
    // The frame number burnt into the picture on show; -1 without one.
    int ShownFrame()
    {
        SAFEARRAY* picture = nullptr;
        if (player->GetPicture(&picture) != S_OK || !picture)
            return -1;
        void* data = nullptr;
        SafeArrayAccessData(picture, &data);
        const int width = static_cast<int>(picture->rgsabound[1].cElements);
        const int frame = clips::ReadCounter(static_cast<unsigned char*>(data), width);
        SafeArrayUnaccessData(picture);
        SafeArrayDestroy(picture);
        return frame;
    }
    // Seeks and waits until the seek is done.
    void SeekTo(LONG position)
    {
        ASSERT_EQ(player->SetPosition(position), S_OK);
        ASSERT_TRUE(ServeUntil([&] { return Tracking(); }, 10000)) << "the seek to " << position << " never ended";
    }

    IPlayerControl* player = nullptr;
};

}  // namespace corvale::testing
