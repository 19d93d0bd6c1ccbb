#pragma once
// Whether the terminal on standard output can move its cursor, told once at
// the start from TERM and the terminal database.

namespace tolvenar {

/// True when the type alone says that a terminal cannot move its cursor:
/// "dumb", an empty type and an unset one (term is nullptr).
bool TypeCannotAddressCursor(const char* term);

/// True when a terminal of the type term (nullptr: TERM is unset) can move its
/// cursor and clear its screen. The types of TypeCannotAddressCursor cannot. Any
/// other type is looked up in the terminfo database, whose library is loaded
/// only now: a type it does not know, or one without "cup" or "clear", cannot
/// either. Without that library or database every other type counts as able.
bool CanAddressCursor(const char* term);

}  // namespace tolvenar
