# -DPSD2JPG_SANITIZE=address,undefined (or thread) instruments every target of ours. What a
# sanitizer finds ends the program, so that a test fails and a fuzzer keeps the input.
set(PSD2JPG_SANITIZE "" CACHE STRING "Comma-separated sanitizers for GCC/Clang, empty for none")
if(PSD2JPG_SANITIZE AND NOT MSVC)
    target_compile_options(psd2jpg_warnings INTERFACE
        -fsanitize=${PSD2JPG_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(psd2jpg_warnings INTERFACE -fsanitize=${PSD2JPG_SANITIZE})
endif()
