#pragma once
#include <string_view>

namespace host {

// The program's terms of use, shown by "Licenza d'uso" and answered by
// get_license. Lines are separated by a line feed alone and the last one has
// none; the copyright sign is the text's only character outside ASCII.
inline constexpr std::string_view TERMS_OF_USE_TEXT =
    "Tessarine - TERMS OF USE\n"
    "================================\n"
    "\n"
    "Version: 1.0\n"
    "Author: Korvane\n"
    "Website: https://korvane.example\n"
    "\n"
    "1. LICENSE GRANT\n"
    "   Korvane grants you a free, non-exclusive licence to use Tessarine\n"
    "   to create QR codes for personal and commercial purposes.\n"
    "\n"
    "2. RESTRICTIONS\n"
    "   - Do not use Tessarine to encode unlawful or misleading content.\n"
    "   - Do not sell, rent or sublicense the program itself.\n"
    "   - Do not remove or alter the notices that come with the program.\n"
    "\n"
    "3. INTELLECTUAL PROPERTY\n"
    "   The program, its name and its design remain the property of Korvane.\n"
    "   The QR codes you create, and the data in them, belong to you.\n"
    "\n"
    "4. NO WARRANTY\n"
    "   Tessarine is provided \"as is\", without warranty of any kind.\n"
    "   Test each code before you print or publish it. Korvane is not\n"
    "   liable for any loss arising from using the program or its codes.\n"
    "\n"
    "5. COMMERCIAL SERVICES\n"
    "   Custom versions, support and other commercial services are available\n"
    "   on request, through the website above.\n"
    "\n"
    "6. GOVERNING LAW\n"
    "   These terms are governed by the laws of Italy.\n"
    "\n"
    "\u00A9 2025 Korvane. All rights reserved.";

}  // namespace host
