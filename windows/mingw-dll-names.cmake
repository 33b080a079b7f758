# DLLs without MinGW's "lib" prefix: quibolink.dll, as the programs import it.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
