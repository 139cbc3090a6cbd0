// The app's storage. The settings are one file, replaced whole for every change: written beside the old one,
// flushed, renamed over it and the folder flushed, all under an exclusive lock, so that a change that returned
// survives a crash or a power cut and a reader never sees half a file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/files/checked_folder.h"
#include "platform/files/new_file.h"
#include "platform/machine.h"
#include "platform/winrt/background_operation.h"
#include "platform/winrt/packages.h"
#include "platform/winrt/settings_group.h"
#include "platform/winrt/value_codec.h"
#include "winrt/Windows.ApplicationModel.h"

namespace platform::winrt {

using ::winrt::hstring;
using ::winrt::Windows::Foundation::IAsyncOperation;
using ::winrt::Windows::Foundation::IInspectable;

namespace {

// The settings file: "SXST", u32 format version, u32 body length, the value set, u32 CRC-32 of the body.
constexpr uint8_t kMagic[4] = {'S', 'X', 'S', 'T'};
constexpr uint32_t kFormatVersion = 1;
// Magic, version and body length take 4 bytes each; the body starts right after them.
constexpr size_t kSettingsHeaderBytes = 12;
constexpr size_t kMaxSettingsBytes = 1 << 20;

std::atomic<int> g_writesBeforeFailure{0};
std::atomic<int> g_failingWrites{0};

// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320).
uint32_t Crc32(std::span<uint8_t const> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        // The subtraction makes a mask, all ones when the low bit is 1 and otherwise 0, so the
        // polynomial is applied without a branch. Empty input gives ~0xFFFFFFFF, which is 0.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

[[noreturn]] void ThrowErrno(int error, char const* what) {
    // ENOSPC with "write" gives the disk-full code and its message followed by " (write)"; a
    // number with no case here, such as EIO, gives E_FAIL.
    HRESULT code = error == ENOSPC || error == EDQUOT  ? HRESULT_FROM_WIN32(ERROR_DISK_FULL)
                   : error == EACCES || error == EPERM ? E_ACCESSDENIED
                   : error == ENOENT                   ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                                                       : E_FAIL;
    throw ::winrt::hresult_error(code, ::winrt::hresult_error::message_of(code) + L" (" +
                                           ::winrt::to_hstring(std::string_view(what)) + L")");
}

// A described full disk fails the write before any byte reaches the file.
void CheckInjectedFailure() {
    if (g_writesBeforeFailure.load() > 0) {
        --g_writesBeforeFailure;
        return;
    }
    if (g_failingWrites.load() > 0) {
        --g_failingWrites;
        ThrowErrno(ENOSPC, "write");
    }
}

// A failure that names the folder that could not be opened and what is wrong with it.
[[noreturn]] void ThrowFolderFault(files::OpenedFolder const& opened) {
    if (opened.error != EACCES) ThrowErrno(opened.error, opened.problem.c_str());
    throw ::winrt::hresult_error(E_ACCESSDENIED, L"Unsafe folder: " + ::winrt::to_hstring(opened.problem));
}

// The checked folder at `path`, which lies below the home.
files::CheckedFolder RequireFolder(std::string const& path, files::Missing missing) {
    files::OpenedFolder opened = files::OpenFolderBelowHome(path, missing);
    if (!opened.folder) ThrowFolderFault(opened);
    return std::move(opened.folder);
}

// Writes the bytes as the file `name` of the folder, atomically and durably.
void ReplaceFile(files::CheckedFolder const& folder, std::string const& name, std::span<uint8_t const> bytes,
                 files::Writers writers) {
    CheckInjectedFailure();
    if (files::WriteFault fault = files::ReplaceFileIn(folder, name, bytes, writers))
        ThrowErrno(fault.error, fault.step);
}

// Holds an exclusive lock for as long as the object lives. The lock is on a file of its own, since
// settings.dat is replaced by rename and a lock on it would stay with the old file. Each object
// opens the file anew and flock ties the lock to that opening, so two threads of one process
// exclude each other as well.
class ScopedFileLock {
public:
    ScopedFileLock(files::CheckedFolder const& folder, std::string const& name)
        : m_fd(files::OpenOwnFile(folder, name, O_RDWR)) {
        if (m_fd < 0) ThrowErrno(errno, "lock");
        while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~ScopedFileLock() { close(m_fd); }
    ScopedFileLock(ScopedFileLock const&) = delete;
    ScopedFileLock& operator=(ScopedFileLock const&) = delete;

private:
    int m_fd;
};

// The whole file, read through the folder's descriptor; nothing when it does not exist.
std::optional<std::vector<uint8_t>> ReadWhole(files::CheckedFolder const& folder, std::string const& name,
                                              struct stat& info) {
    int fd = files::OpenIn(folder, name, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        ThrowErrno(errno, "read");
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // close may overwrite errno, so the reason for the failure is saved first.
            int error = errno;
            close(fd);
            ThrowErrno(error, "read");
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // Taken from the open descriptor, so that it describes the file the bytes came from even when
    // a rename has put another at the path meanwhile. If it fails, the zeroed fields make the next
    // Load read again.
    if (fstat(fd, &info) != 0) info = {};
    close(fd);
    return bytes;
}

using Values = std::map<hstring, IInspectable>;

// Gives nothing for a file that is not whole or not of this version, and Load then sets it aside.
// Each check prepares the next: the size before the header is read, the length before the CRC is
// located, the CRC before the body is decoded.
std::optional<Values> ParseSettings(std::span<uint8_t const> bytes) {
    if (bytes.size() > kMaxSettingsBytes || bytes.size() < kSettingsHeaderBytes + 4) return std::nullopt;
    if (std::memcmp(bytes.data(), kMagic, 4) != 0) return std::nullopt;
    if (GetU32(bytes.data() + 4) != kFormatVersion) return std::nullopt;
    size_t length = GetU32(bytes.data() + 8);
    // The length must account for the file exactly: one of 100 bytes has to state 84, which is 100
    // less 12 for the header and 4 for the CRC. The size check above keeps the subtraction from
    // going below zero.
    if (length != bytes.size() - kSettingsHeaderBytes - 4) return std::nullopt;
    auto body = bytes.subspan(kSettingsHeaderBytes, length);
    if (Crc32(body) != GetU32(bytes.data() + kSettingsHeaderBytes + length)) return std::nullopt;
    auto entries = DecodeValueSet(body);
    if (!entries) return std::nullopt;
    return Values(entries->begin(), entries->end());
}

// The body is encoded first, since the header needs its length. A body of 20 bytes gives a file of
// 36: 12 of header, 20 of body, 4 of CRC.
std::vector<uint8_t> SerializeSettings(Values const& values) {
    std::vector<uint8_t> body;
    EncodeValueSet(::winrt::impl::property_set::entries(values.begin(), values.end()), body);
    std::vector<uint8_t> bytes(kMagic, kMagic + 4);
    PutU32(bytes, kFormatVersion);
    PutU32(bytes, static_cast<uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    PutU32(bytes, Crc32(body));
    return bytes;
}

class FileSettings;

// The changes of the calling thread's settings group, held until the group ends.
struct OpenGroup {
    FileSettings* target = nullptr; // the settings that the group changes, once it has changed one
    // Members are destroyed in reverse order, so the file lock goes before the process's turn, the
    // opposite of the order in which JoinGroup takes them.
    std::unique_lock<std::mutex> turn;
    std::optional<ScopedFileLock> fileLock;
    std::shared_ptr<Values> values;
};
// Work handed to another thread does not join the group; that thread waits when it uses settings
// that the group has begun to change.
thread_local std::unique_ptr<OpenGroup> t_group;

// The settings of one app, shared by every process of its package.
class FileSettings : public ::winrt::impl::property_set {
public:
    explicit FileSettings(std::string folder) : m_folder(std::move(folder)), m_path(m_folder + "/" + kFileName) {}

    bool Insert(hstring const& key, IInspectable const& value) override {
        // Null and objects that are not boxed values are refused before a lock is taken.
        if (!value || !dynamic_cast<::winrt::impl::property_value*>(value.object().get()))
            throw ::winrt::hresult_invalid_argument(L"Only boxed values can be stored");
        bool replaced = false;
        Change([&](Values& values) {
            auto [at, added] = values.insert_or_assign(key, value);
            replaced = !added;
        });
        return replaced;
    }
    IInspectable TryLookup(hstring const& key) const override {
        auto values = Read();
        auto at = values->find(key);
        return at == values->end() ? nullptr : at->second;
    }
    bool HasKey(hstring const& key) const override { return Read()->count(key) != 0; }
    void Remove(hstring const& key) override {
        Change([&](Values& values) {
            // Thrown from within the edit, before Change writes: outside a group the file stays as
            // it was, and inside one the held values do.
            if (!values.erase(key)) throw ::winrt::hresult_out_of_bounds(L"The key is not present: " + key);
        });
    }
    void Clear() override {
        Change([](Values& values) { values.clear(); });
    }
    uint32_t Size() const override { return static_cast<uint32_t>(Read()->size()); }
    entries Snapshot() const override {
        auto values = Read();
        return entries(values->begin(), values->end());
    }

    // Writes the group's values in one replacement; the cache takes them only once they are on disk.
    void WriteGroup(OpenGroup& group) {
        files::CheckedFolder folder = RequireFolder(m_folder, files::Missing::Make);
        // Takes no lock, because the group has held the turn and the file lock since JoinGroup.
        // When the write throws, Keep is not reached and the cache still matches the old file.
        ReplaceFile(folder, kFileName, SerializeSettings(*group.values), files::Writers::OneAtATime);
        Keep(std::move(*group.values));
    }

private:
    // Tells one version of the file from another. A replacement brings a new inode, and size and
    // time help when the number of a deleted file is used again. The default, with size -1, stands
    // for no file, so the cached empty set is reused while the file stays absent.
    struct Stamp {
        ino_t inode = 0;
        off_t size = -1;
        int64_t modified = 0;
        bool operator==(Stamp const&) const = default;
    };

    // Runs the edit on the latest values. In a group that has changed nothing yet, or that already
    // works on these settings, the edit touches the copy in memory and nothing is written. Without
    // a group, or in one tied to other settings, it is a complete cycle of lock, load, edit and
    // replace.
    template <class Edit>
    void Change(Edit&& edit) {
        if (t_group && (!t_group->target || t_group->target == this)) {
            if (!t_group->target) JoinGroup(*t_group);
            edit(*t_group->values);
            return;
        }
        // The turn comes before the file lock, as in JoinGroup; in mixed order two threads could
        // each hold one and wait for the other.
        std::lock_guard turn(m_turn);
        files::CheckedFolder folder = RequireFolder(m_folder, files::Missing::Make);
        ScopedFileLock lock(folder, kLockName);
        // Loaded under the lock, so that nothing from another process is overwritten: when two
        // processes each add a key, the second to get the lock finds the first one's key in the
        // file.
        Values values = *Load(true);
        edit(values);
        ReplaceFile(folder, kFileName, SerializeSettings(values), files::Writers::OneAtATime);
        Keep(std::move(values));
    }

    // The group takes this process's turn and the file's lock until it ends, and works on a copy of the values.
    void JoinGroup(OpenGroup& group) {
        std::unique_lock turn(m_turn);
        files::CheckedFolder folder = RequireFolder(m_folder, files::Missing::Make);
        group.fileLock.emplace(folder, kLockName);
        group.values = std::make_shared<Values>(*Load(true));
        group.turn = std::move(turn);
        // Set last: if a step before it throws, the group still has no target and the next change
        // tries to join again.
        group.target = this;
    }

    void Keep(Values values) {
        std::lock_guard guard(m_mutex);
        m_cache = std::make_shared<Values const>(std::move(values));
        // Both callers still hold the file lock, so this is the stamp of the file just written,
        // and the next Load can use the cache without reading it back.
        m_stamp = StampOf();
    }

    std::shared_ptr<Values const> Read() const {
        // The group's own thread must leave here, since it holds m_turn and would block on itself
        // below. It sees its changes before they are written.
        if (t_group && t_group->target == this) return t_group->values;
        // Another thread's open group: its changes are either all seen or none.
        { std::lock_guard turn(m_turn); }
        return Load(false);
    }

    static Stamp StampOf(struct stat const& info) {
        return {info.st_ino, info.st_size, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
    }
    // Whether the file may have changed since it was read: a probe by path, which decides nothing more.
    Stamp StampOf() const {
        struct stat info {};
        if (stat(m_path.c_str(), &info) != 0) return {};
        return StampOf(info);
    }

    // The current values, read again only when the file has been replaced since.
    std::shared_ptr<Values const> Load(bool locked) const {
        Stamp stamp = StampOf();
        {
            std::lock_guard guard(m_mutex);
            // m_cache is tested as well because, before the first load, m_stamp already equals the
            // stamp of an absent file.
            if (m_cache && stamp == m_stamp) return m_cache;
        }
        files::OpenedFolder opened = files::OpenFolderBelowHome(m_folder, files::Missing::Fail);
        // A folder that does not exist yet counts as no settings; another fault is thrown, so that
        // a folder that cannot be opened does not pass for an empty one.
        if (!opened.folder && opened.error != ENOENT) ThrowFolderFault(opened);
        std::optional<std::vector<uint8_t>> bytes;
        struct stat info {};
        if (opened.folder) bytes = ReadWhole(opened.folder, kFileName, info);
        stamp = bytes ? StampOf(info) : Stamp{};
        std::optional<Values> values = bytes ? ParseSettings(*bytes) : Values();
        if (!values) {
            // Keep an unreadable file for inspection under another name, and start again from no settings.
            if (!locked) {
                // Moving the file aside needs the lock, and another process may have written a
                // good file while this one waited for it. So the load starts over under the lock;
                // m_mutex is free here for it to take.
                ScopedFileLock lock(opened.folder, kLockName);
                return Load(true);
            }
            std::string aside = std::string(kFileName) + ".unreadable";
            renameat(opened.folder.Fd(), kFileName, opened.folder.Fd(), aside.c_str());
            values = Values();
            stamp = StampOf();
        }
        auto loaded = std::make_shared<Values const>(std::move(*values));
        std::lock_guard guard(m_mutex);
        // Map and stamp change together. If a slower reader puts back an older pair, its stamp
        // does not fit the file and the next Load reads again.
        m_cache = loaded;
        m_stamp = stamp;
        return loaded;
    }

    static constexpr char kFileName[] = "settings.dat";
    static constexpr char kLockName[] = "settings.lock";
    // Declared before m_path, whose initializer reads it.
    std::string const m_folder;
    std::string const m_path;
    // Held by a group from its first change to its end, and by each change outside a group.
    mutable std::mutex m_turn;
    // Held briefly around the cache and its stamp. It may be taken while m_turn is held, but not
    // the other way round.
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<Values const> m_cache; // guarded by m_mutex
    mutable Stamp m_stamp;                         // guarded by m_mutex
};

struct SettingsContainer : ::winrt::impl::application_data_container {
    explicit SettingsContainer(std::string folder)
        : values(::winrt::Windows::Foundation::Collections::IPropertySet(
              std::make_shared<FileSettings>(std::move(folder)))) {}
    ::winrt::Windows::Foundation::Collections::IPropertySet Values() override { return values; }
    ::winrt::Windows::Foundation::Collections::IPropertySet const values;
};

struct AppData : ::winrt::impl::application_data {
    explicit AppData(std::string const& family)
        : settings(std::make_shared<SettingsContainer>(AppDataFolder(family) + "/Settings")),
          local(std::make_shared<::winrt::impl::storage_folder>(AppDataFolder(family) + "/LocalState")) {}
    IInspectable LocalSettings() override { return IInspectable(settings); }
    IInspectable LocalFolder() override {
        // Runs on each call, so a folder deleted since is made again. The settings folder is made
        // by the first change instead.
        RequireFolder(local->path, files::Missing::Make);
        return IInspectable(local);
    }
    std::shared_ptr<::winrt::impl::inspectable_base> const settings;
    std::shared_ptr<::winrt::impl::storage_folder> const local;
};

PackageInfo RequirePackage() {
    auto package = CurrentPackage();
    // APPMODEL_ERROR_NO_PACKAGE
    if (!package)
        throw ::winrt::hresult_error(static_cast<HRESULT>(0x80073D54u), L"The process has no package identity.");
    return *package;
}

// Accepts a single path component: "a.txt" passes, while "", ".." and "a/b" do not. The zero
// character is refused because c_str() would end there, and the name checked would not be the name
// opened.
bool IsPlainName(std::string const& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

SettingsGroup::SettingsGroup() {
    // A nested object leaves m_opened false, so its end does nothing and its changes belong to the
    // outer group.
    if (t_group) return;
    t_group = std::make_unique<OpenGroup>();
    m_opened = true;
}

SettingsGroup::~SettingsGroup() {
    if (m_opened) FinishSettingsGroup();
}

bool FinishSettingsGroup() {
    // Taken out of the thread's slot first, so the thread has left the group whether the write
    // succeeds or fails. The local pointer destroys the group on return, which releases the file
    // lock and the turn after the write.
    std::unique_ptr<OpenGroup> group = std::move(t_group);
    if (!group || !group->target) return true;
    try {
        group->target->WriteGroup(*group);
        return true;
    } catch (...) {
        // The destructor calls this, and an exception leaving a destructor would end the process.
        return false;
    }
}

} // namespace platform::winrt

namespace winrt::impl {

using platform::winrt::InBackground;
using Windows::Foundation::IAsyncOperation;
using Windows::Foundation::IInspectable;

// Gives the whole process one object per folder. The turn, the cache and the group's target
// comparison in FileSettings belong to the object, so with a second object for the same folder a
// group would not recognise its own settings and would wait for the file lock that it holds
// itself.
std::shared_ptr<inspectable_base> current_application_data() {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<inspectable_base>> byFamily;
    auto package = platform::winrt::RequirePackage();
    std::lock_guard lock(mutex);
    // By folder rather than by family: a test may move the machine's home between uses.
    auto& data = byFamily[platform::winrt::AppDataFolder(package.family)];
    if (!data) data = std::make_shared<platform::winrt::AppData>(package.family);
    return data;
}

std::shared_ptr<inspectable_base> current_package() {
    auto package = platform::winrt::RequirePackage();
    return std::make_shared<impl::package>(to_hstring(package.family), package.folder);
}

// "/a/b.txt" gives "b.txt"; a path without a slash gives itself, since npos + 1 is 0.
hstring item_name(std::string const& path) {
    return to_hstring(path.substr(path.rfind('/') + 1));
}

IAsyncOperation<IInspectable> try_get_item(std::string const& folder, hstring const& name) {
    return InBackground([folder, name]() -> IInspectable {
        std::string plain = to_string(name);
        if (!platform::winrt::IsPlainName(plain)) throw hresult_invalid_argument(L"Not a file name: " + name);
        std::string path = folder + "/" + plain;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) return nullptr;
        if (S_ISDIR(info.st_mode)) return IInspectable(std::make_shared<storage_folder>(path));
        return IInspectable(std::make_shared<storage_file>(path));
    });
}

IAsyncOperation<IInspectable> copy_file(std::string const& from, std::string const& folder, hstring const& name,
                                        Windows::Storage::NameCollisionOption option) {
    return InBackground([from, folder, name, option]() -> IInspectable {
        std::string plain = to_string(name);
        if (!platform::winrt::IsPlainName(plain)) throw hresult_invalid_argument(L"Not a file name: " + name);
        std::string target = folder + "/" + plain;
        auto checked = platform::winrt::RequireFolder(folder, platform::files::Missing::Fail);
        struct stat info {};
        if (option == Windows::Storage::NameCollisionOption::FailIfExists &&
            fstatat(checked.Fd(), plain.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            throw hresult_error(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS),
                                L"Cannot create a file when that file already exists.");
        std::ifstream in(from, std::ios::binary);
        if (!in) throw hresult_error(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        // The source is in memory before the target is replaced, so copying a file onto itself
        // keeps its content.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        platform::winrt::ReplaceFile(checked, plain, bytes, platform::files::Writers::Many);
        return IInspectable(std::make_shared<storage_file>(target));
    });
}

IAsyncOperation<IInspectable> file_from_uri(hstring const& uri) {
    return InBackground([uri]() -> IInspectable {
        std::string text = to_string(uri);
        auto package = platform::winrt::RequirePackage();
        std::string root, rest;
        if (text.rfind("ms-appx:///", 0) == 0) {
            root = package.folder;
            rest = text.substr(11);
        } else if (text.rfind("ms-appdata:///local/", 0) == 0) {
            root = platform::winrt::AppDataFolder(package.family) + "/LocalState";
            rest = text.substr(20);
        } else {
            throw hresult_invalid_argument(L"Not an application URI: " + uri);
        }
        // Each segment must be a plain name: no way out of the package.
        size_t at = 0;
        // For "img/a.png" the passes check "img" and then "a.png". An empty segment is refused
        // too, so "img//a.png", a trailing slash and an empty rest fail.
        while (true) {
            size_t slash = rest.find('/', at);
            if (!platform::winrt::IsPlainName(rest.substr(at, slash == std::string::npos ? slash : slash - at)))
                throw hresult_invalid_argument(L"Not an application URI: " + uri);
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        std::string path = root + "/" + rest;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            throw hresult_error(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        return IInspectable(std::make_shared<storage_file>(path));
    });
}

} // namespace winrt::impl

namespace platform::machine {

// With after = 2 and count = 1, two writes go through, the third fails with a full disk and the
// fourth goes through.
void FailStorageWrites(int after, int count) {
    platform::winrt::g_writesBeforeFailure = after;
    platform::winrt::g_failingWrites = count;
}

} // namespace platform::machine
