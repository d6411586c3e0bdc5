/*
 * Keeps the table that leads from a type code to its registration, and answers from it where a
 * member or base lies inside an object and what text an enumeration value shows. Static type_reg
 * and typedef_reg objects fill the table while the program starts. After that initialise()
 * resolves the aliases, gives classes derived from containers the access function of their base,
 * opens the table for lookups and builds the member plans; the order matters, as each step uses
 * the one before. The casts then add or subtract the offsets found along the base lists.
 */
#include "system/xtti/xtti.h"

#include "lang/lang_english.h"
#include "system/os/oslog.h"
#include "system/qorlib/globals.h"
#include "system/qorlib/stream.h"
#include "system/qorlib/text.h"
#include "system/xtti/builtin.h"
#include "system/xtti/member_plan.h"
#include "system/xtti/x_classes.h"

#include <cstdlib>

namespace xtti {

// Indexed by type code, null where nothing is registered. After initialise() an alias slot holds
// its target's pointer, so a slot belongs to the registration itself only where reg->code equals
// the index.
type_reg** typeDatabase = nullptr;
// Stays 0 until initialise() has resolved the aliases, so a bounds check against it fails for
// every code before then.
std::uint32_t numTypes = 0;

namespace {

// Text shown for an enumeration value outside its range.
constexpr unsigned out_of_range_text = 1310;

// A literal text wins over a string table id. An id beyond the table gives null, which callers
// have to expect.
wchar_t const* resolve(enum_text const& entry, wchar_t const* const* table, unsigned size)
{
    if (entry.text)
        return entry.text;
    return entry.id < size ? table[entry.id] : nullptr;
}

// Until initialise(), an alias slot holds the code it stands for here; the
// alias pass then stores the target's registration in the alias slot itself.
std::uint16_t* aliasLinks = nullptr;
bool initialised = false;
// Counts types and aliases together; the table is freed when the last of them is destroyed.
std::uint32_t registered_count = 0;

void CheckDimensioned()
{
    // Registration ends with initialise(): the link array is gone by then and the plans are built.
    Trap(initialised);
    // The first registration makes the table, whichever unit it is in, because static constructors
    // of different units run in no fixed order. calloc leaves every slot empty.
    if (!typeDatabase) {
        typeDatabase = static_cast<type_reg**>(std::calloc(table_size, sizeof(type_reg*)));
        aliasLinks = static_cast<std::uint16_t*>(std::calloc(table_size, sizeof(std::uint16_t)));
        Verify(typeDatabase && aliasLinks);
    }
}

bool slot_taken(type_code code)
{
    // Before initialise() an alias shows only in aliasLinks, so both arrays have to be asked.
    return typeDatabase[code] || aliasLinks[code];
}

// True when the alias chain from target leads back to alias.
bool alias_cycle(type_code alias, type_code target)
{
    // With links 34 to 27 and 27 to 42 in place, a new link 42 to 34 walks 34, 27, 42 and is found
    // to be a cycle. A code without a link ends the walk, and the step limit bounds it in any
    // case.
    type_code code = target;
    for (std::uint32_t steps = 0; steps < table_size && code; ++steps) {
        if (code == alias)
            return true;
        code = aliasLinks[code];
    }
    return false;
}

void released()
{
    if (--registered_count == 0)
        cleanup();
}

qor::text_base<wchar_t> format(wchar_t const* pattern)
{
    return qor::text_base<wchar_t>(pattern);
}

} // namespace

wchar_t const* value_map::get_text(std::uint32_t value) const
{
    // The subtraction is unsigned, so a value below first would wrap to a large number and fail
    // the test as well. The count is checked apart from the range, since there may be fewer names
    // than values.
    if (!in_range(value) || value - first >= count)
        return out_of_range_text < _string_table_size ? _string_table[out_of_range_text] : nullptr;
    return resolve(names[value - first], _string_table, _string_table_size);
}

wchar_t const* value_map::get_english(std::uint32_t value) const
{
    // Unlike get_text(), there is no substitute text here: a value without a name gives null.
    if (!in_range(value) || value - first >= count)
        return nullptr;
    return resolve(names[value - first], lang_english, lang_english_size);
}

conversion_entry const* conversion_map::find(data_code data) const
{
    for (std::uint16_t i = 0; i < count; ++i)
        if (entries[i].data == data)
            return &entries[i];
    return nullptr;
}

bool convertible(qor::istream& s, type_reg const& stored, data_code data, type_reg const& reg)
{
    // The conversion map is used without a test, so callers must pass a class that has one.
    conversion_entry const* entry = reg.members->conversion->find(data);
    // A member without an entry raises no objection. The registrations are compared by address, so
    // data stored under an alias of the expected type is accepted.
    if (!entry || find_type(entry->type) == &stored)
        return true;
    s.setifail((qor::text_base<wchar_t>(L"member %1 of class %2 stored as type %3, not as type %4") % unsigned(data) %
                reg.name % stored.name % unsigned(entry->type))
                   .c_str());
    return false;
}

member_map::member_map(member const* list, std::size_t count, calculated_member const* calc, conversion_map const* conv,
                       plain_codec const* compiled)
    : entries(list), calculated(calc), conversion(conv), codec(compiled)
{
    // Counts the leading entries that are not bases. In a list of five whose first base is at
    // index 3, num_members becomes 3 and num_bases 2.
    std::size_t i = 0;
    while (i < count && !(list[i].flags & member_base))
        ++i;
    num_members = static_cast<std::uint16_t>(i);
    while (i < count && (list[i].flags & member_base))
        ++i;
    // A member after a base would be read as a base by every walker.
    Verify(i == count);
    num_bases = static_cast<std::uint16_t>(count - num_members);
}

type_reg::type_reg(type_code code_, char const* name_, unsigned size_, unsigned flags_, member_map const* members_,
                   value_map const* values_, save_fn save_, load_fn load_, save_text_fn save_text_,
                   load_text_fn load_text_, pctor_fn pctor_, pdtor_fn pdtor_, ctor_fn ctor_, dtor_fn dtor_,
                   cpyctor_fn cpyctor_, ass_fn ass_, pcpyctor_fn pcpyctor_, compare_fn compare_, to_text_fn to_text_,
                   from_text_fn from_text_, get_void_fn get_void_, type_code element_code_)
    : code(code_), name(name_), size(size_), flags(static_cast<std::uint16_t>(flags_)), members(members_),
      values(values_), element_code(element_code_), save(save_), load(load_), save_text(save_text_),
      load_text(load_text_), pctor(pctor_), pdtor(pdtor_), ctor(ctor_), dtor(dtor_), cpyctor(cpyctor_), ass(ass_),
      pcpyctor(pcpyctor_), compare(compare_), to_text(to_text_), from_text(from_text_), get_void(get_void_),
      container_offset(0), plan(nullptr), form(value_form::other)
{
    // Only the address goes into the table, so the object must live as long as it can be looked
    // up. Its form, plan and container offset are filled in by initialise().
    enter();
}

type_reg::type_reg(type_code code_, char const* name_, unsigned size_, unsigned flags_, member_map const* members_,
                   value_map const* values_, glue_table const& g, type_code element_code_)
    : type_reg(code_, name_, size_, flags_, members_, values_, g.save, g.load, g.save_text, g.load_text, g.pctor,
               g.pdtor, g.ctor, g.dtor, g.cpyctor, g.ass, g.pcpyctor, g.compare, g.to_text, g.from_text, g.get_void,
               element_code_)
{}

void type_reg::enter()
{
    if (!valid_code(code))
        throw qor::boundary();
    CheckDimensioned();
    // Two types under one code would silently corrupt every archive that holds either.
    Trap(slot_taken(code));
    typeDatabase[code] = this;
    ++registered_count;
}

type_reg::~type_reg()
{
    // The plan was allocated by initialise() and belongs to the registration.
    delete plan;
    if (typeDatabase && typeDatabase[code] == this)
        typeDatabase[code] = nullptr;
    // Comes last, because releasing the final registration frees the table used above.
    released();
}

typedef_reg::typedef_reg(type_code alias_, type_code target_) : alias(alias_), target(target_)
{
    if (!valid_code(alias) || !valid_code(target))
        throw qor::boundary();
    CheckDimensioned();
    // Only the alias slot has to be free. The target may still be unregistered, since it is looked
    // up in initialise().
    Trap(slot_taken(alias));
    // A cycle would leave every code on it without a registration.
    Trap(alias_cycle(alias, target));
    aliasLinks[alias] = static_cast<std::uint16_t>(target);
    ++registered_count;
}

typedef_reg::~typedef_reg()
{
    // After initialise() the link array no longer exists and there is nothing to undo.
    if (aliasLinks)
        aliasLinks[alias] = 0;
    released();
}

data_label_reg::data_label_reg(data_code data_, wchar_t const* label_) : data(data_), label(label_)
{
    if (data > max_data_code)
        throw qor::boundary();
    Trap(initialised);
}

unknown::unknown(type_code code) : qor::runtime((format(L"type code %1 is not registered") % code).c_str()) {}

// A marker that is compared by address and not meant to be called: initialise() replaces it in
// each registration with the real function of the container base.
void* container_api(unsigned, void*&, unsigned&, void const*, type_reg const&)
{
    _FatalError("container_api marker called", __LINE__, GUT_SOURCE_FILE);
    return nullptr;
}

void initialise()
{
    if (initialised)
        return;
    xtti_builtin_linkcontrol();
    x_classes_linkcontrol();
    CheckDimensioned();

    for (type_code code = 0; code < table_size; ++code) {
        // Links of several steps are followed to the end, but a slot already resolved in this pass
        // ends the walk early: once 27 holds the registration of 42, an alias 34 to 27 needs no
        // further step.
        type_code link = aliasLinks[code];
        if (!link)
            continue;
        // Registration found cycle-free; follow the links to a registration.
        while (!typeDatabase[link]) {
            if (!aliasLinks[link])
                throw qor::invalid(
                    (format(L"xtti: tried to typedef type %1, but type isn't registered") % link).c_str());
            link = aliasLinks[link];
        }
        typeDatabase[code] = typeDatabase[link];
    }

    for (type_code code = 0; code < table_size; ++code) {
        type_reg* reg = typeDatabase[code];
        // Alias slots are passed over, so each registration is handled once, under its own code.
        if (!reg || reg->code != code || reg->get_void != &container_api)
            continue;
        reg->container_offset = 0;
        unsigned offset = 0;
        member const* base = do_find_get_void(*reg, 0, offset);
        if (!base)
            throw qor::invalid(
                (format(L"class %1 specifies container_api but but isn't derived from a container") % reg->name)
                    .c_str());
        // The slot is known to be filled, because do_find_get_void() only returns bases that are
        // registered.
        type_reg const& container = *typeDatabase[base->type];
        reg->get_void = container.get_void;
        reg->element_code = container.element_code;
        // The borrowed function expects a pointer to the container, so the distance from the
        // object to that base is kept with it.
        reg->container_offset = offset;
    }

    // Nothing can register from here on, and the typedef_reg destructors test for the null
    // pointer.
    std::free(aliasLinks);
    aliasLinks = nullptr;
    // Plans look their members' types up: the table opens first.
    numTypes = table_size;
    for (type_code code = 0; code < table_size; ++code) {
        type_reg* reg = typeDatabase[code];
        if (!reg || reg->code != code)
            continue;
        reg->form = form_of(*reg);
        if (reg->members && !reg->plan)
            reg->plan = new member_plan(*reg);
    }
    // Set at the very end, so an exception above leaves is_initialised() false.
    initialised = true;
}

bool is_initialised()
{
    return initialised;
}

void cleanup()
{
    // Frees only the two arrays. The registrations are objects owned elsewhere, whose destructors
    // test for a missing table.
    std::free(typeDatabase);
    std::free(aliasLinks);
    typeDatabase = nullptr;
    aliasLinks = nullptr;
    numTypes = 0;
}

void throw_unknown(type_code code)
{
    throw unknown(code);
}

wchar_t const* enum_name(type_code code, std::uint32_t value)
{
    type_reg const& reg = TypeReg(code);
    if (!reg.values)
        return L"Not an enum";
    wchar_t const* name = reg.values->get_text(value);
    // A missing name becomes an empty string, so callers get a usable pointer in each case.
    return name ? name : L"";
}

namespace {

// Searches depth first and stops at the first match, setting either m or c but not both. Offsets
// add up on the way down: a member at 4 inside a class that lies at 16 is reported at 20.
bool find_member_from(type_reg const& type, data_code data, unsigned so_far, member const*& m,
                      calculated_member const*& c, type_reg const*& owner, unsigned& offset)
{
    for (member const& entry : *type.members) {
        if (entry.data == data) {
            m = &entry;
            owner = &type;
            offset = so_far + entry.offset;
            return true;
        }
        type_reg const* inner = find_type(entry.type);
        if (inner && inner->members && find_member_from(*inner, data, so_far + entry.offset, m, c, owner, offset))
            return true;
    }
    // Calculated members are tried only after all stored entries and everything inside them. The
    // list ends at an entry whose data code is 0.
    for (calculated_member const* calc = type.members->calculated; calc && calc->data; ++calc) {
        if (calc->data == data) {
            c = calc;
            owner = &type;
            // A calculated member has no place of its own, so the offset is that of the object
            // that owns it.
            offset = so_far;
            return true;
        }
    }
    return false;
}

member const* find_base_from(type_reg const& type, type_code base, unsigned so_far, unsigned& offset)
{
    if (!type.members)
        return nullptr;
    for (member const* entry = type.members->bases(); entry != type.members->end(); ++entry) {
        // Codes are compared as written in the member list, so an alias of the base's code does
        // not match here.
        if (entry->type == base) {
            offset = so_far + entry->offset;
            return entry;
        }
        type_reg const* inner = find_type(entry->type);
        if (inner) {
            if (member const* found = find_base_from(*inner, base, so_far + entry->offset, offset))
                return found;
        }
    }
    return nullptr;
}

bool same_type(type_code a, type_code b)
{
    if (a == b)
        return true;
    // Different codes may still share a registration through an alias. Two unregistered codes are
    // not taken as the same type.
    type_reg const* ra = find_type(a);
    return ra && ra == find_type(b);
}

} // namespace

bool find_member(type_reg const& type, data_code data, member const*& m, calculated_member const*& c,
                 type_reg const*& owner, unsigned& offset)
{
    // Cleared first, so a failed search leaves no results of an earlier one behind.
    m = nullptr;
    c = nullptr;
    owner = nullptr;
    offset = 0;
    if (!type.members)
        return false;
    return find_member_from(type, data, 0, m, c, owner, offset);
}

member const* find_base(type_reg const& type, type_code baseClass, unsigned& offset)
{
    // A type is not its own base, and asking for it is a caller's error; get_thunk() and
    // do_void_cast() handle equal types before they come here. The bound keeps the index inside
    // the table.
    if (baseClass < numTypes)
        Trap(&type == typeDatabase[baseClass]);
    offset = 0;
    // Every object saved or loaded through a base asks this: the plan has
    // the bases listed.
    if (type.plan) {
        for (member_plan::base_entry const& base : type.plan->bases())
            if (base.entry->type == baseClass) {
                // The plan holds offsets from the start of the whole object, so nothing has to be
                // added up.
                offset = base.offset;
                return base.entry;
            }
        return nullptr;
    }
    // Without a plan, as while initialise() is still building them, the member lists are walked
    // instead.
    member const* found = find_base_from(type, baseClass, 0, offset);
    if (!found)
        offset = 0;
    return found;
}

unsigned do_get_base_offset(type_code derived, type_code base, exception_action action)
{
    type_reg const& type = TypeReg(derived);
    unsigned offset = 0;
    if (find_base(type, base, offset))
        return offset;
    if (action == throw_on) {
        type_reg const& base_type = TypeReg(base);
        throw cant_convert(
            (format(L"Can't find base class %1 in derived class %2") % base_type.name % type.name).c_str());
    }
    // Stands for "no such base", since 0 is a valid offset. down_cast() and up_cast() turn it into
    // null.
    return 0xFFFFFFFF;
}

unsigned get_thunk(type_code derived, type_code base, exception_action action)
{
    // Equal types, also through an alias, need no adjustment and must not reach find_base().
    return same_type(derived, base) ? 0 : do_get_base_offset(derived, base, action);
}

void* down_cast(void* p, type_code derived, type_code base, exception_action action)
{
    // Null stays null; adding an offset would turn it into a pointer that looks valid.
    if (!p)
        return nullptr;
    unsigned offset = get_thunk(derived, base, action);
    return offset == 0xFFFFFFFF ? nullptr : static_cast<char*>(p) + offset;
}

void const* down_cast(void const* p, type_code derived, type_code base, exception_action action)
{
    return down_cast(const_cast<void*>(p), derived, base, action);
}

void* up_cast(void* p, type_code base, type_code derived, exception_action action)
{
    if (!p)
        return nullptr;
    unsigned offset = get_thunk(derived, base, action);
    // The reverse of down_cast(): with the base at offset 8, an object at address 1000 casts down
    // to 1008, and 1008 casts back up to 1000. Nothing checks that the object really is of the
    // derived type; the caller has to know.
    return offset == 0xFFFFFFFF ? nullptr : static_cast<char*>(p) - offset;
}

void const* up_cast(void const* p, type_code base, type_code derived, exception_action action)
{
    return up_cast(const_cast<void*>(p), base, derived, action);
}

void* do_void_cast(void* p, type_code from, type_code to)
{
    type_reg const& from_type = TypeReg(from);
    type_reg const& to_type = TypeReg(to);
    if (&from_type == &to_type)
        return p;
    unsigned offset = 0;
    // Either type may be the base of the other, so both directions are tried: the offset is added
    // towards a base and subtracted towards a derived class. Unrelated types give null.
    if (find_base(from_type, to, offset))
        return static_cast<char*>(p) + offset;
    if (find_base(to_type, from, offset))
        return static_cast<char*>(p) - offset;
    return nullptr;
}

member const* do_find_get_void(type_reg const& type, unsigned offset_so_far, unsigned& offset)
{
    if (!type.members)
        return nullptr;
    for (member const* entry = type.members->bases(); entry != type.members->end(); ++entry) {
        // Also used by initialise(), before lookups are open.
        type_reg const* base = typeDatabase && entry->type < table_size ? typeDatabase[entry->type] : nullptr;
        if (!base)
            continue;
        // A base is tested before its own bases, so the nearest container on a branch is found
        // first, and the offset is counted from the outermost object.
        if (is_container_function(base->get_void)) {
            offset = offset_so_far + entry->offset;
            return entry;
        }
        if (member const* found = do_find_get_void(*base, offset_so_far + entry->offset, offset))
            return found;
    }
    return nullptr;
}

Os::Log::Context const& XttiLogContext()
{
    static Os::Log::Context context("Xtti", Os::Log::AllButDebug);
    return context;
}

} // namespace xtti
