// The kernel's services for the host: the engine does not download files, open web
// pages, launch packs or talk to servers itself; the host does, through the callbacks
// it installs here. Every operation checks its callback first and never calls a null
// one; names of cache files are built (and checked) here before the host sees them.
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel_NetworkInfos.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Platform/PathSafety.h"

#include <cstring>

namespace Quarrion::EngineCore
{

namespace
{

// Shared by the install queries, Install and Launch, so a missing launch callback is logged with
// this text too.
const char kPackInstallUnavailable[] = "Pack install system not available...";
const char kCacheUnavailable[] = "Cache system not available...";
const char kOpenURLUnavailable[] = "OpenURL system not available...";
const char kNetworkingUnavailable[] = "Networking system not available...";

// Stores a callback with its user data; a null callback drops the user data too.
template <typename Callback>
void StoreCallback(Callback& field, void*& fieldData, Callback callback, void* userData)
{
    // Both parameters must deduce to the same callback type, so pairing a field with another kind
    // of callback does not compile. The data field is a plain void pointer for every slot, so a
    // setter that names the wrong data field would compile unnoticed.
    field = callback;
    fieldData = callback ? userData : nullptr;
}

// The lower-case 3-character extension of a name of the form "name.ext" (at least 5
// characters, a '.' fourth from the end). False, with the cache's warning, otherwise.
bool GetCacheExtension(const String& name, char (&extension)[4])
{
    // The buffer holds three characters and the terminator. "a.tga" is the shortest accepted form,
    // with 5 characters, and "Rock.TGA" yields "tga". Callers compare the result with strcmp and
    // therefore rely on the lower case.
    if (FileUtils::GetLowerCaseExtension(name, 5, extension))
        return true;
    Log::WarningF(kLogCategoryDebug, "Cache : invalid file name ( '%s' ) : format must be 'filename.ext'",
                  name.GetBuffer());
    return false;
}

// Expects an extension already in lower case, as GetCacheExtension delivers it.
// GetCacheFileProperty picks a header reader for these four and treats whatever is not tga, jpg or
// dds as ddz, so an extension added here needs its own branch there.
bool IsTextureExtension(const char* extension)
{
    return std::strcmp(extension, "tga") == 0 || std::strcmp(extension, "jpg") == 0 ||
           std::strcmp(extension, "dds") == 0 || std::strcmp(extension, "ddz") == 0;
}
} // namespace

// ---------------------------------------------------------------------------------
// Installing the callbacks

void Kernel::SetCacheAddFileCallback(CacheAddFileCallback callback, void* userData)
{
    // Two operations share this callback: Install passes an empty cache name and the URI, while
    // AddCacheFile passes a cache name that has been built and checked.
    StoreCallback(pCacheAddFileCallback, pCacheAddFileCallbackData, callback, userData);
}

void Kernel::SetCacheGetFileStatusCallback(CacheGetFileStatusCallback callback, void* userData)
{
    // The host must expect two kinds of key here: IsInstalled and GetInstallationStatus pass a
    // pack URI, GetCacheFileStatus passes a cache file name.
    StoreCallback(pCacheGetFileStatusCallback, pCacheGetFileStatusCallbackData, callback, userData);
}

void Kernel::SetCacheGetFileSendStatusCallback(CacheGetFileSendStatusCallback callback, void* userData)
{
    StoreCallback(pCacheGetFileSendStatusCallback, pCacheGetFileSendStatusCallbackData, callback, userData);
}

void Kernel::SetCacheCreateFileCallback(CacheCreateFileCallback callback, void* userData)
{
    StoreCallback(pCacheCreateFileCallback, pCacheCreateFileCallbackData, callback, userData);
}

void Kernel::SetCacheDeleteFileCallback(CacheDeleteFileCallback callback, void* userData)
{
    StoreCallback(pCacheDeleteFileCallback, pCacheDeleteFileCallbackData, callback, userData);
}

void Kernel::SetCacheSendFileCallback(CacheSendFileCallback callback, void* userData)
{
    StoreCallback(pCacheSendFileCallback, pCacheSendFileCallbackData, callback, userData);
}

void Kernel::SetCacheClearCallback(CacheClearCallback callback, void* userData)
{
    StoreCallback(pCacheClearCallback, pCacheClearCallbackData, callback, userData);
}

void Kernel::SetPackLaunchCallback(PackLaunchCallback callback, void* userData)
{
    StoreCallback(pPackLaunchCallback, pPackLaunchCallbackData, callback, userData);
}

void Kernel::SetOpenURLCallback(OpenURLCallback callback, void* userData)
{
    StoreCallback(pOpenURLCallback, pOpenURLCallbackData, callback, userData);
}

void Kernel::SetNetworkCreateHostCallback(NetworkCreateHostCallback callback, void* userData)
{
    StoreCallback(pNetworkCreateHostCallback, pNetworkCreateHostCallbackData, callback, userData);
}

void Kernel::SetNetworkSearchLANServerCallback(NetworkSearchLANServerCallback callback, void* userData)
{
    // A callback installed with null user data is stored, but NetworkSearchLANServer then treats
    // the search as unavailable.
    StoreCallback(pNetworkSearchLANServerCallback, pNetworkSearchLANServerCallbackData, callback, userData);
}

void Kernel::SetNetworkAuthenticateCallback(NetworkAuthenticateCallback callback, void* userData)
{
    StoreCallback(pNetworkAuthenticateCallback, pNetworkAuthenticateCallbackData, callback, userData);
}

void Kernel::SetNetworkDisconnectCallback(NetworkDisconnectCallback callback, void* userData)
{
    StoreCallback(pNetworkDisconnectCallback, pNetworkDisconnectCallbackData, callback, userData);
}

void Kernel::SetRefreshEditorUICallback(RefreshEditorUICallback callback)
{
    // This callback takes no user data, so there is a single field to set and null simply removes
    // it.
    pRefreshEditorUICallback = callback;
}

void Kernel::SetSetEditorProgressCallback(SetEditorProgressCallback callback)
{
    pSetEditorProgressCallback = callback;
}

void Kernel::SetDebugAIStackCallback(DebugAIStackCallback callback, void* userData)
{
    StoreCallback(pDebugAIStackCallback, pDebugAIStackCallbackData, callback, userData);
}

// ---------------------------------------------------------------------------------
// Pack installation and launching

bool Kernel::IsInstalled(const String& uri)
{
    if (!pCacheGetFileStatusCallback)
    {
        Log::Warning(kLogCategoryNone, kPackInstallUnavailable);
        return false;
    }
    // The status is a fraction in which 1 means complete: 0.99 still counts as not installed, and
    // so does a negative value.
    return pCacheGetFileStatusCallback(uri, pCacheGetFileStatusCallbackData) >= 1.0f;
}

// Without a callback the result is 0, the same as for an installation that has not progressed,
// whereas GetCacheFileStatus answers -1 in that case.
float Kernel::GetInstallationStatus(const String& uri)
{
    if (!pCacheGetFileStatusCallback)
    {
        Log::Warning(kLogCategoryNone, kPackInstallUnavailable);
        return 0.0f;
    }
    return pCacheGetFileStatusCallback(uri, pCacheGetFileStatusCallbackData);
}

void Kernel::Install(const String& uri)
{
    if (!pCacheAddFileCallback)
    {
        Log::Warning(kLogCategoryNone, kPackInstallUnavailable);
        return;
    }
    // No cache name: the host files the download under the URI.
    pCacheAddFileCallback(String(), uri, String(), false, pCacheAddFileCallbackData);
}

// False covers both a missing callback and a refusal by the host; only the logged warning tells
// them apart.
bool Kernel::Launch(const String& pack, const String& options)
{
    if (!pPackLaunchCallback)
    {
        Log::Warning(kLogCategoryNone, kPackInstallUnavailable);
        return false;
    }
    return pPackLaunchCallback(pack, options, pPackLaunchCallbackData);
}

// ---------------------------------------------------------------------------------
// Download cache files

String Kernel::BuildCompleteFileNameForCaching(const String& name) const
{
    // An empty result is the single failure signal, for a malformed name, a kernel that is not
    // running or a refused path. Callers must test for it before they pass the name to the host.
    char extension[4];
    if (!GetCacheExtension(name, extension))
        return String();
    // The folders come from the factories, which exist only while the kernel runs.
    if (!pResourceFactory || !pSceneFactory || !pObjectModelFactory)
        return String();

    // The folder depends on the extension: zqk and xml files get no folder, scn and mdo files get
    // that of their own factory, and the rest go below the resources directory in the folder of
    // their type. The parts are joined without adding a separator, so the directory strings have
    // to bring their own.
    String cacheName;
    if (std::strcmp(extension, "zqk") == 0 || std::strcmp(extension, "xml") == 0)
        cacheName = name;
    else if (std::strcmp(extension, "scn") == 0)
        cacheName = pSceneFactory->GetDirectory() + name;
    else if (std::strcmp(extension, "mdo") == 0)
        cacheName = pObjectModelFactory->GetDirectory() + name;
    else
    {
        // An unknown extension gives type 0, whose folder is the one for unknown types.
        Resource::Type type = pResourceFactory->GetResourceTypeFromExtension(String(extension));
        cacheName = pResourceFactory->GetResourcesDirectory() + pResourceFactory->GetDirectory(type) + name;
    }
    // The host stores the file under this name below its own folder.
    if (!Platform::IsSafeRelativePath(cacheName.GetBuffer()))
    {
        // The check covers the joined name, so folder parts inside the caller's name are judged
        // too. The message shows the name as the caller gave it, not the joined one.
        Log::WarningF(kLogCategoryDebug, "Cache : refused file name ( '%s' ) : it leaves the cache folder",
                      name.GetBuffer());
        return String();
    }
    return cacheName;
}

void Kernel::AddCacheFile(const String& name, const String& uri, const String& extra, bool stream)
{
    if (!pCacheAddFileCallback)
        return;
    // This step must stay ahead of the movie test below. A non-empty result proves that the
    // factories exist, which is why pResourceFactory is used there without a null check.
    String cacheName = BuildCompleteFileNameForCaching(name);
    if (cacheName.IsEmpty())
        return;
    // Only movies are played while they download.
    bool streamable = stream && pResourceFactory->GetResourceTypeFromFileName(name) == Resource::kTypeMovie;
    // The host gets the built name, while the resource type was looked up from the caller's
    // original name. A request to stream a file that is not a movie is not refused; it goes out as
    // an ordinary download.
    pCacheAddFileCallback(cacheName, uri, extra, streamable, pCacheAddFileCallbackData);
}

// False means no callback, a refused name or a failure reported by the host. A missing callback is
// not logged here, unlike in the status queries.
bool Kernel::CreateCacheFile(const String& name, const Buffer& contents)
{
    if (!pCacheCreateFileCallback)
        return false;
    String cacheName = BuildCompleteFileNameForCaching(name);
    if (cacheName.IsEmpty())
        return false;
    return pCacheCreateFileCallback(cacheName, contents, pCacheCreateFileCallbackData);
}

bool Kernel::DeleteCacheFile(const String& name)
{
    if (!pCacheDeleteFileCallback)
        return false;
    String cacheName = BuildCompleteFileNameForCaching(name);
    if (cacheName.IsEmpty())
        return false;
    return pCacheDeleteFileCallback(cacheName, pCacheDeleteFileCallbackData);
}

bool Kernel::SendCacheFile(const String& name, const String& url)
{
    if (!pCacheSendFileCallback)
        return false;
    // The file to send is named by its place in the cache, built the same way as when it was
    // added, so the same short name finds the same file.
    String cacheName = BuildCompleteFileNameForCaching(name);
    if (cacheName.IsEmpty())
        return false;
    return pCacheSendFileCallback(cacheName, url, pCacheSendFileCallbackData);
}

// Returns -1 when the question could not be put to the host, for want of a callback or of a valid
// name. Other values come from the host unchanged.
float Kernel::GetCacheFileStatus(const String& name)
{
    if (!pCacheGetFileStatusCallback)
    {
        Log::Warning(kLogCategoryNone, kCacheUnavailable);
        return -1.0f;
    }
    String cacheName = BuildCompleteFileNameForCaching(name);
    if (cacheName.IsEmpty())
        return -1.0f;
    return pCacheGetFileStatusCallback(cacheName, pCacheGetFileStatusCallbackData);
}

float Kernel::GetCacheFileSendStatus(const String& name)
{
    if (!pCacheGetFileSendStatusCallback)
    {
        Log::Warning(kLogCategoryNone, kCacheUnavailable);
        return -1.0f;
    }
    String cacheName = BuildCompleteFileNameForCaching(name);
    if (cacheName.IsEmpty())
        return -1.0f;
    return pCacheGetFileSendStatusCallback(cacheName, pCacheGetFileSendStatusCallbackData);
}

void Kernel::ClearCache()
{
    if (pCacheClearCallback)
        pCacheClearCallback(pCacheClearCallbackData);
}

// Reads the image header from disk under sWorkPath and involves no host callback. value is written
// only on success, so a caller's default survives each false return.
bool Kernel::GetCacheFileProperty(const String& name, FileProperty property, float& value)
{
    char extension[4];
    if (!GetCacheExtension(name, extension))
        return false;
    // Rejecting other properties here lets the final choice between width and height treat
    // anything that is not the width as the height.
    if (property != kFilePropertyImageWidth && property != kFilePropertyImageHeight)
        return false;
    // The null test must precede the path building below, which calls the factory directly. The
    // texture extensions are known at this point, so the texture folder is used without asking the
    // factory for a type.
    if (!IsTextureExtension(extension) || !pResourceFactory)
        return false;

    String relative =
        pResourceFactory->GetResourcesDirectory() + pResourceFactory->GetDirectory(Resource::kTypeTexture) + name;
    // Only the part below sWorkPath is checked, before the two are joined, because the check is
    // meant for relative paths.
    if (!Platform::IsSafeRelativePath(relative.GetBuffer()))
    {
        Log::WarningF(kLogCategoryDebug, "Cache : refused file name ( '%s' ) : it leaves the cache folder",
                      name.GetBuffer());
        return false;
    }
    String path = sWorkPath + relative;

    unsigned int width = 0;
    unsigned int height = 0;
    // Three of the four readers demand this extra output; its value is not used here.
    unsigned int third = 0;
    bool read = false;
    if (std::strcmp(extension, "tga") == 0)
        read = ImageUtils::ReadHeaderInfosTGA(path.GetBuffer(), width, height, third);
    else if (std::strcmp(extension, "jpg") == 0)
        read = ImageUtils::ReadHeaderInfosJPG(path.GetBuffer(), width, height);
    else if (std::strcmp(extension, "dds") == 0)
        read = ImageUtils::ReadHeaderInfosDDS(path.GetBuffer(), width, height, third);
    else
        read = ImageUtils::ReadHeaderInfosDDZ(path.GetBuffer(), width, height, third);
    if (!read)
        return false;
    // A float holds whole numbers exactly up to 16777216, so ordinary image sizes pass through
    // without rounding.
    value = static_cast<float>(property == kFilePropertyImageWidth ? width : height);
    return true;
}

// ---------------------------------------------------------------------------------
// Web, network and editor

void Kernel::OpenURL(const String& url, const String& target)
{
    if (!pOpenURLCallback)
    {
        Log::Warning(kLogCategoryNone, kOpenURLUnavailable);
        return;
    }
    pOpenURLCallback(url, target, pOpenURLCallbackData);
}

void Kernel::NetworkAuthenticate(const String& url, const String& login, const String& password)
{
    if (!pNetworkAuthenticateCallback)
    {
        Log::Warning(kLogCategoryNone, kNetworkingUnavailable);
        return;
    }
    // The record exists only between the kernel's Init and Shutdown, hence the test. Pending is
    // written before the host is called, so that a result the host stores during the call is not
    // overwritten.
    if (pNetworkInfos)
        pNetworkInfos->iStatus = NetworkInfos::kStatusPending;
    pNetworkAuthenticateCallback(url, login, password, pNetworkAuthenticateCallbackData);
}

void Kernel::NetworkCreateHost(uint16_t port)
{
    if (!pNetworkCreateHostCallback)
    {
        Log::Warning(kLogCategoryNone, kNetworkingUnavailable);
        return;
    }
    // Creating a host uses the same iStatus field as authentication, so starting either one
    // replaces the status left by the other.
    if (pNetworkInfos)
        pNetworkInfos->iStatus = NetworkInfos::kStatusPending;
    pNetworkCreateHostCallback(port, pNetworkCreateHostCallbackData);
}

void Kernel::NetworkDisconnect()
{
    // Without a callback the method returns before touching the record, so the status keeps its
    // last value.
    if (!pNetworkDisconnectCallback)
    {
        Log::Warning(kLogCategoryNone, kNetworkingUnavailable);
        return;
    }
    if (pNetworkInfos)
        pNetworkInfos->iStatus = NetworkInfos::kStatusNone;
    pNetworkDisconnectCallback(pNetworkDisconnectCallbackData);
}

void Kernel::NetworkSearchLANServer(uint16_t port)
{
    // The host's search needs the object it was installed with.
    if (!pNetworkSearchLANServerCallback || !pNetworkSearchLANServerCallbackData)
    {
        Log::Warning(kLogCategoryNone, kNetworkingUnavailable);
        return;
    }
    // Unlike the other network requests, this one leaves iStatus as it is; a search does not show
    // as pending through this method.
    pNetworkSearchLANServerCallback(port, pNetworkSearchLANServerCallbackData);
}

void Kernel::RefreshEditorUI()
{
    if (pRefreshEditorUICallback)
        pRefreshEditorUICallback();
}

void Kernel::SetEditorProgress(float progress)
{
    // The value is passed on as given, with no clamping to a range.
    if (pSetEditorProgressCallback)
        pSetEditorProgressCallback(progress);
}

void Kernel::DebugAIStack(const String& text, const AIInstance* instance)
{
    // The callback receives the instance pointer unchanged, null included.
    if (pDebugAIStackCallback)
        pDebugAIStackCallback(text, instance, pDebugAIStackCallbackData);
}

} // namespace Quarrion::EngineCore
