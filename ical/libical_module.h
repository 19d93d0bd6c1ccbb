/*
 * Keeps the table's members, its filling and the program's forwarders in step by expanding one
 * list in three places. The struct here turns each entry into a pointer, libical_module.cc expands
 * the list again to store the addresses, and module_loader.cc expands it to define the forwarders.
 * The first forwarded call loads the module and calls its entry point, which turns off fatal
 * errors and fills a static table; later calls go straight through that table. Both sides share
 * the table's layout, so program and module must be built from the same list and the same libical
 * types, several of which pass by value.
 */
#pragma once
// The libical functions tolvenar-ical calls, reached through a module of
// their own (tolvenar-ical-libical.so) that the program loads the first time
// it parses or writes iCalendar: a run that does neither (--version, a sync
// with nothing changed, a vCard import) loads neither libical nor the ICU it
// brings along. The program defines each function below under its own name
// and forwards it through the module's table, so the code that calls libical
// is written against libical's header as ever.

#include <libical/ical.h>
#include <unicode/uchar.h>

/// Each function as X(result, name, (parameters), (arguments)).
#define TOLVENAR_LIBICAL_FUNCTIONS(X)                                                              \
  X(void, icalcomponent_add_component, (icalcomponent * parent, icalcomponent * child),            \
    (parent, child))                                                                               \
  X(void, icalcomponent_add_property, (icalcomponent * component, icalproperty * property),        \
    (component, property))                                                                         \
  X(char*, icalcomponent_as_ical_string_r, (icalcomponent * component), (component))               \
  X(int, icalcomponent_count_errors, (icalcomponent * component), (component))                     \
  X(int, icalcomponent_count_properties, (icalcomponent * component, icalproperty_kind kind),      \
    (component, kind))                                                                             \
  X(void, icalcomponent_free, (icalcomponent * component), (component))                            \
  X(icalcomponent*, icalcomponent_get_first_component,                                             \
    (icalcomponent * component, icalcomponent_kind kind), (component, kind))                       \
  X(icalproperty*, icalcomponent_get_first_property,                                               \
    (icalcomponent * component, icalproperty_kind kind), (component, kind))                        \
  X(icalcomponent*, icalcomponent_get_next_component,                                              \
    (icalcomponent * component, icalcomponent_kind kind), (component, kind))                       \
  X(icalproperty*, icalcomponent_get_next_property,                                                \
    (icalcomponent * component, icalproperty_kind kind), (component, kind))                        \
  X(enum icalproperty_status, icalcomponent_get_status, (icalcomponent * component), (component))  \
  X(const char*, icalcomponent_get_summary, (icalcomponent * component), (component))              \
  X(const char*, icalcomponent_get_uid, (icalcomponent * component), (component))                  \
  X(icalcomponent_kind, icalcomponent_isa, (const icalcomponent* component), (component))          \
  X(icalcomponent*, icalcomponent_new, (icalcomponent_kind kind), (kind))                          \
  X(icalcomponent*, icalcomponent_new_clone, (icalcomponent * component), (component))             \
  X(icalcomponent*, icalcomponent_new_valarm, (void), ())                                          \
  X(icalcomponent*, icalcomponent_new_vcalendar, (void), ())                                       \
  X(icalcomponent*, icalcomponent_new_vevent, (void), ())                                          \
  X(void, icalcomponent_remove_component, (icalcomponent * parent, icalcomponent * child),         \
    (parent, child))                                                                               \
  X(struct icaldurationtype, icaldurationtype_null_duration, (void), ())                           \
  X(void, icalerror_set_errors_are_fatal, (int fatal), (fatal))                                    \
  X(void, icalmemory_free_buffer, (void* buffer), (buffer))                                        \
  X(icalcomponent*, icalparser_parse_string, (const char* text), (text))                           \
  X(struct icaltimetype, icalproperty_get_dtstart, (const icalproperty* property), (property))     \
  X(const char*, icalproperty_get_prodid, (const icalproperty* property), (property))              \
  X(struct icalrecurrencetype, icalproperty_get_rrule, (const icalproperty* property), (property)) \
  X(const char*, icalproperty_get_x, (const icalproperty* property), (property))                   \
  X(const char*, icalproperty_get_x_name, (icalproperty * property), (property))                   \
  X(const char*, icalproperty_get_xlicerror, (const icalproperty* property), (property))           \
  X(icalproperty*, icalproperty_new_clone, (icalproperty * property), (property))                  \
  X(icalproperty*, icalproperty_new_action, (enum icalproperty_action value), (value))             \
  X(icalproperty*, icalproperty_new_calscale, (const char* value), (value))                        \
  X(icalproperty*, icalproperty_new_description, (const char* value), (value))                     \
  X(icalproperty*, icalproperty_new_dtstamp, (struct icaltimetype value), (value))                 \
  X(icalproperty*, icalproperty_new_dtstart, (struct icaltimetype value), (value))                 \
  X(icalproperty*, icalproperty_new_prodid, (const char* value), (value))                          \
  X(icalproperty*, icalproperty_new_rrule, (struct icalrecurrencetype value), (value))             \
  X(icalproperty*, icalproperty_new_summary, (const char* value), (value))                         \
  X(icalproperty*, icalproperty_new_transp, (enum icalproperty_transp value), (value))             \
  X(icalproperty*, icalproperty_new_trigger, (struct icaltriggertype value), (value))              \
  X(icalproperty*, icalproperty_new_uid, (const char* value), (value))                             \
  X(icalproperty*, icalproperty_new_version, (const char* value), (value))                         \
  X(icalproperty*, icalproperty_new_x, (const char* value), (value))                               \
  X(void, icalproperty_set_x_name, (icalproperty * property, const char* name), (property, name))  \
  X(void, icalrecur_iterator_free, (icalrecur_iterator * iterator), (iterator))                    \
  X(icalrecur_iterator*, icalrecur_iterator_new,                                                   \
    (struct icalrecurrencetype rule, struct icaltimetype start), (rule, start))                    \
  X(struct icaltimetype, icalrecur_iterator_next, (icalrecur_iterator * iterator), (iterator))     \
  X(void, icalrecurrencetype_clear, (struct icalrecurrencetype * rule), (rule))                    \
  X(const char*, icaltime_as_ical_string, (const struct icaltimetype time), (time))                \
  X(time_t, icaltime_as_timet_with_zone,                                                           \
    (const struct icaltimetype time, const icaltimezone* zone), (time, zone))                      \
  X(struct icaltimetype, icaltime_from_timet_with_zone,                                            \
    (const time_t time, const int is_date, const icaltimezone* zone), (time, is_date, zone))       \
  X(int, icaltime_is_null_time, (const struct icaltimetype time), (time))                          \
  X(int, icaltime_is_utc, (const struct icaltimetype time), (time))                                \
  X(struct icaltimetype, icaltime_null_date, (void), ())                                           \
  X(struct icaltimetype, icaltime_null_time, (void), ())                                           \
  X(icaltimezone*, icaltimezone_get_utc_timezone, (void), ())                                      \
  X(UBool, u_isalnum, (UChar32 c), (c))

/// The module's table: a pointer to each function above, under its name.
struct TolvenarLibicalModule {
// Turns one entry into one member: X(int, icaltime_is_utc, (const struct icaltimetype time),
// (time)) becomes int(*icaltime_is_utc)(const struct icaltimetype time). The parentheses around
// the parameters keep their commas inside a single macro argument and then serve as the parameter
// list of the pointer type. The arguments go unused here; the forwarders need them for the call,
// which is why a function without parameters is listed with both (void) and (). A signature must
// agree with the library's header, since the module assigns the real function's address to this
// pointer and a different type does not compile.
#define TOLVENAR_LIBICAL_POINTER(result, name, parameters, arguments) result(*name) parameters;
  // Members follow the order of the list, so icalcomponent_add_component comes first and
  // icalcomponent_add_property second. Code compiled on either side uses fixed offsets: an entry
  // inserted at the top moves every later pointer by one slot, and a module built before that
  // change would hand out the wrong functions. The pointers have no initial values; the module's
  // expansion of the same list sets each one before the table is returned. Where ICU's header
  // renames u_isalnum by macro, the member takes the renamed form too, because the name is
  // expanded as an ordinary macro argument.
  TOLVENAR_LIBICAL_FUNCTIONS(TOLVENAR_LIBICAL_POINTER)
#undef TOLVENAR_LIBICAL_POINTER
};

/// The module's one entry point: its table, with libical set up (a calendar
/// that libical cannot read gives a message, never an abort).
extern "C" const TolvenarLibicalModule* tolvenar_libical_module();
