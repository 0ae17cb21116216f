// Steps that the value readers and the comparisons of record sets share.
#pragma once

// Raises EConvertError "Cannot convert type".
[[noreturn]] void CannotConvertType();
