#pragma once

// The app-service connection that the video pipeline opens for a renderer effect and hands over to it: made
// through the runtime's class, for the service name that the effect publishes in its attributes, in the
// package that the effect belongs to.
#include <string>

#include <windows.applicationmodel.appservice.h>
#include <wrl/client.h>

namespace player {

struct OpenedConnection {
    Microsoft::WRL::ComPtr<ABI::Windows::ApplicationModel::AppService::IAppServiceConnection> connection;
    std::string error; // why none was opened
};

OpenedConnection OpenPipelineConnection(const std::wstring& serviceName);

} // namespace player
