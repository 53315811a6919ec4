# Writes the build values' header from its configured template with the
# time of this run, as "Feb 21 2019 17:34:35" (SOURCE_DATE_EPOCH, from the
# environment or from EPOCH, fixes it for reproducible builds). The build
# runs it only when one of the program's sources changed, so a configure or
# a build with nothing new rewrites nothing and rebuilds nothing.
#
#   cmake -DTEMPLATE=FILE -DOUTPUT=FILE [-DEPOCH=SECONDS] -P build_time.cmake
if(DEFINED EPOCH AND NOT EPOCH STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
endif()
string(TIMESTAMP TAVO_BUILD_TIME "%b %d %Y %H:%M:%S")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
