# qpdf 11's JSON.hh defines two destructors inline inside the class whose members they destroy
# (std::vector<JSON>, std::map<..., JSON> while JSON is incomplete); clang refuses that in C++23.
# Makes a copy of the installed header with those destructors defined after the class.
#   cmake -DIN=/usr/include/qpdf/JSON.hh -DOUT=.../qpdf/JSON.hh -P patch_qpdf_json.cmake
file(READ "${IN}" text)
foreach(what dictionary array)
  set(from "virtual ~JSON_${what}() = default")
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${IN}: \"${from}\" not found; this qpdf may not need the patch any more")
  endif()
  # Still inline where the class is defined, so the vtable stays the library's.
  string(REPLACE "${from}" "inline virtual ~JSON_${what}()" text "${text}")
endforeach()
string(REPLACE "#endif // JSON_HH" [[
inline JSON::JSON_dictionary::~JSON_dictionary() = default;
inline JSON::JSON_array::~JSON_array() = default;

#endif // JSON_HH]] text "${text}")
file(WRITE "${OUT}" "${text}")
