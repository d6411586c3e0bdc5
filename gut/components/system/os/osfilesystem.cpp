// Directory operations that talk to the user: creation with parents, copies
// with progress, removal of the files of a tree, and the overwrite question.

#include "system/os/osfilesystem.h"

#include "system/os/osfeedback.h"
#include "system/os/ospath.h"
#include "system/os/osquit.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/text.h"

#include <cwchar>

namespace {

// Ids of the language table.
constexpr unsigned int text_yes = 7;
constexpr unsigned int text_no = 8;
constexpr unsigned int text_delete_caption = 165;
constexpr unsigned int text_cannot_make_directory = 1057;
constexpr unsigned int text_cannot_copy_file = 1058;
constexpr unsigned int text_copying_heading = 1128;
constexpr unsigned int text_overwrite_question = 2202;
constexpr unsigned int text_overwrite_caption = 2203;
constexpr unsigned int text_name_in_use = 2204;

wchar_t const* LanguageText(unsigned int id)
{
    return id < _string_table_size ? _string_table[id] : nullptr;
}

// The language text with its placeholders filled in order.
template <class... Args>
qor::gtext Fill(unsigned int id, Args const&... args)
{
    // The fold runs from left to right, so the first argument fills the first placeholder.
    qor::gtext text(LanguageText(id));
    (text % ... % args);
    return text;
}

bool IsSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

// A listing closed on every way out, the quit exception included.
class Listing {
public:
    // Opening already fills the entry with the first name, so loops must use it before they ask
    // for the next one.
    Listing(wchar_t const* path, Os::directory_entry& entry) : m_handle(Os::directory_first(path, entry)) {}
    ~Listing() { close(); }
    Listing(Listing const&) = delete;
    Listing& operator=(Listing const&) = delete;

    bool is_open() const { return m_handle != -1; }
    long handle() const { return m_handle; }
    void close()
    {
        if (m_handle != -1)
            Os::directory_close(m_handle);
        // Forgetting the handle keeps the destructor from closing the listing a second time after
        // an explicit close.
        m_handle = -1;
    }

private:
    long m_handle;
};

bool IsDotOrDotDot(qor::string<wchar_t> const& name)
{
    return name == L"." || name == L"..";
}

// The path of an entry inside a directory.
qor::string<wchar_t> Inside(wchar_t const* directory, qor::string<wchar_t> const& name)
{
    // Both "a" and "a/" with the name "b" give "a/b".
    qor::string<wchar_t> path = directory;
    if (path.empty() || !IsSeparator(path.back()))
        path += L'/';
    path += name;
    return path;
}

} // namespace

bool Os::directory_make(wchar_t const* path, bool report, bool exclusive)
{
    // An empty path counts as made.
    if (!path || !*path)
        return true;
    qor::string<wchar_t> parent = get_pathname(path, true);
    // Parents are made first, silently and with existing ones accepted. Their result is ignored,
    // because the last step then fails too and gives the single message. A path without a parent
    // part is refused at once if it holds one of the listed characters.
    if (!parent.empty())
        directory_make(parent.c_str(), false, false);
    else if (std::wcspbrk(path, L":<>|\""))
        return false;
    // exclusive reaches only the last directory, not its parents.
    bool made = directory_make_top(path, exclusive);
    if (!made && report)
        Error(Fill(text_cannot_make_directory, path).c_str(), nullptr);
    return made;
}

bool Os::directory_copy(wchar_t const* destination, wchar_t const* source, bool recursive, bool report,
                        unsigned int* position, unsigned int* total, unsigned int* handle)
{
    // The first pass only weighs the work: 1 for each entry that is not a directory and 100 for
    // each sub-directory to be copied. Three files and two sub-directories give 203.
    unsigned int count = 0;
    {
        directory_entry entry;
        Listing listing(source, entry);
        for (bool more = listing.is_open(); more; more = directory_next(listing.handle(), entry)) {
            if (entry.type != entry_directory)
                count += 1;
            else if (recursive && !IsDotOrDotDot(entry.name))
                count += 100;
        }
    }

    // These locals stand in for null pointers, so the code below can use one set of references.
    // The handle alone decides whether the display belongs to this call.
    unsigned int ownPosition = 0, ownTotal = 0, ownHandle = 0;
    unsigned int& pos = position ? *position : ownPosition;
    unsigned int& end = total ? *total : ownTotal;
    bool const ownDisplay = handle == nullptr;
    unsigned int& display = ownDisplay ? ownHandle : *handle;
    // With an enclosing total of 203 and five files in here, the new total is 203 + 5 - 100 = 108.
    if (!ownDisplay) {
        // The caller counted 100 for this directory; the real count replaces it.
        end = end + count - 100;
        if (Progress(pos, end, source, display, nullptr, false) == 0)
            return false;
    } else {
        qor::gtext heading = Fill(text_copying_heading, source);
        display = Progress(0, count, source, 0, heading.c_str(), true);
        pos = 0;
        end = count;
    }

    // An existing destination is accepted, so the copy merges into it.
    bool result = directory_make(destination, false, false);
    if (result) {
        directory_entry entry;
        Listing listing(source, entry);
        for (bool more = listing.is_open(); more; more = directory_next(listing.handle(), entry)) {
            CheckQuit();
            qor::string<wchar_t> to = Inside(destination, entry.name);
            qor::string<wchar_t> from = Inside(source, entry.name);
            if (entry.type == entry_file) {
                if (!copy_file(to.c_str(), from.c_str())) {
                    if (report)
                        Error(Fill(text_cannot_copy_file, from.c_str(), to.c_str()).c_str(), nullptr);
                    result = false;
                    break;
                }
                ++pos;
                // Cancelling returns at once without a completion report, and what was already
                // copied stays in the destination.
                if (Progress(pos, end, nullptr, display, nullptr, false) == 0)
                    return false;
            } else if (entry.type == entry_directory && recursive && !IsDotOrDotDot(entry.name)) {
                // The sub-directory's whole weight is added before its copy starts.
                pos += 100;
                qor::gtext text(L"Copying %1");
                text % from.c_str();
                if (Progress(pos, end, text.c_str(), display, nullptr, false) == 0)
                    return false;
                // Copied inside the destination under its own name, so a
                // sub-directory that is already there is merged rather than
                // nested one level deeper.
                if (!fast_directory_copy(destination, from.c_str())) {
                    result = false;
                    break;
                }
            }
        }
    }

    // Links and other special entries were counted but are not copied here, and a failure leaves
    // the loop early, so the position may lie below the end. Reporting the end as the position
    // still completes the display.
    if (ownDisplay)
        Progress(end, end, nullptr, display, nullptr, false);
    return result;
}

bool do_directory_delete(wchar_t const* path, bool recursive, exception_action action, unsigned int handle)
{
    if (!path)
        return true;
    Os::directory_entry entry;
    Listing listing(path, entry);
    // A directory that cannot be listed counts as having nothing to delete.
    if (!listing.is_open())
        return true;
    // The total is unknown, so the limit moves ahead of the count: 99 of 100 is followed by 100 of
    // 200, and the display does not complete midway. Each level of the tree starts its own count.
    unsigned int done = 0, limit = 100;
    for (bool more = true; more; more = Os::directory_next(listing.handle(), entry)) {
        Os::CheckQuit();
        qor::string<wchar_t> full = Inside(path, entry.name);
        // A handle of 0 from the caller means no display.
        if (handle != 0) {
            ++done;
            if (done >= limit)
                limit += 100;
            qor::gtext text(L"Deleting %1");
            text % full.c_str();
            handle = Os::Progress(done, limit, text.c_str(), handle, nullptr, true);
            // Here 0 means cancelled. Going on with it would delete the remaining files without a
            // display, so the walk must stop.
            if (handle == 0)
                return false;
        }
        if (entry.type == Os::entry_file) {
            // The first file that cannot be erased ends the whole walk, as the false result passes
            // up through every level. Files erased before it stay erased.
            if (!Os::file_delete(full.c_str())) {
                qor::gtext message(L"Failed to erase file '%1'");
                message % full.c_str();
                report_error(action, message.c_str(), LanguageText(text_delete_caption));
                return false;
            }
        } else if (entry.type == Os::entry_directory && recursive && !IsDotOrDotDot(entry.name)) {
            if (!do_directory_delete(full.c_str(), true, action, handle))
                return false;
        }
    }
    return true;
}

bool Os::check_name_clash(wchar_t const* path, bool ask, wchar_t const* caption)
{
    // Directories count as well, since they too block the name.
    if (!file_exists(path, true))
        return false;
    if (!ask) {
        Alert(LanguageText(text_name_in_use), nullptr, nullptr);
        return true;
    }
    // Button 0 is No and also the escape button, while Yes is the default. A default dialogue that
    // is closed or cannot start therefore keeps what is there.
    int answer = Dialogue(LanguageText(text_overwrite_question),
                          caption ? caption : LanguageText(text_overwrite_caption), static_cast<Icon>(2), 1, 0,
                          LanguageText(text_no), LanguageText(text_yes), nullptr, nullptr, false, nullptr, nullptr);
    if (answer == 0)
        return true;
    // A directory goes with its whole contents. Success gives false, meaning the name is now free
    // for the caller.
    bool removed = is_directory(path) ? directory_delete(path, true, throw_off_report) : file_delete(path);
    if (removed)
        return false;
    qor::gtext message(L"Couldn't overwrite %1");
    message % path;
    Alert(message.c_str(), nullptr, nullptr);
    return true;
}
