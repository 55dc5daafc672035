// The standalone application's format wrapper: no host, so automation goes nowhere.
#pragma once

#include "primitives/qelAudioPlugin/qelFormatWrapper.h"

class qelFormatWrapperLive : public qelFormatWrapper {
public:
    void OnSendAutomationToHost(int, float, float, float) override {}
    void OnSendAutomationToHost(int, int, int, int) override {}
    void OnSendAutomationToHost(int, bool) override {}
    wxString OnGetFormatType() override { return wxT("Live Host"); }
    void OnSendAutomationToHostBegin(int) override {}
    void OnSendAutomationToHostEnd(int) override {}
};
