// Basic scalar types of the platform layer, with the framework's names and widths.
#pragma once

#include <cstddef>
#include <cstdint>

using Byte = std::uint8_t;
using ShortInt = std::int8_t;
using Word = std::uint16_t;
using SmallInt = std::int16_t;
using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using LongInt = std::int32_t;
using LongWord = std::uint32_t;
using Int64 = std::int64_t;
using UInt32 = std::uint32_t;
using UInt64 = std::uint64_t;
using NativeInt = std::intptr_t;
using NativeUInt = std::uintptr_t;
using Boolean = bool;
using Single = float;
using Double = double;

using Char = char16_t;      // one UTF-16 code unit
using WideChar = char16_t;
using AnsiChar = char;      // one byte of an 8-bit string
using PChar = Char*;
using Pointer = void*;

// Code pages used by 8-bit strings.
inline constexpr Word CP_ACP = 0;        // the default code page (UTF-8 on this platform)
inline constexpr Word CP_UTF8 = 65001;
inline constexpr Word CP_NONE = 0xFFFF;  // raw bytes, never converted
