# build.sh as a user who is not root meets it: with sudo that lets the user run apt-get, the missing
# packages are installed through sudo; with sudo that refuses (a password it cannot ask for here, or
# a user it does not allow), the one line of what to install, never sudo's own lines. id, sudo,
# dpkg-query and apt-get are stand-ins on the PATH, so nothing is installed; every package is
# missing to the stand-in dpkg-query.
#   cmake -DSOURCE=<source dir> -DWORK=<scratch dir> -P build_sh_sudo.cmake
if(NOT EXISTS /etc/os-release)
  message("build_sh.sudo: skipped, not a Debian or Ubuntu system")
  return()
endif()
file(READ /etc/os-release release)
if(NOT release MATCHES "\n(ID|ID_LIKE)=[^\n]*(debian|ubuntu)")
  message("build_sh.sudo: skipped, not a Debian or Ubuntu system")
  return()
endif()

# The group ci, as build.sh lists it.
file(STRINGS ${SOURCE}/build.sh ci REGEX "^packages_ci=\\(")
string(REGEX REPLACE "^packages_ci=\\(([^)]*)\\).*" "\\1" missing "${ci}")
set(cases allowed refused)
set(sudo_allowed "#!/bin/sh\n[ \"$1\" = -n ] && [ \"$2\" = true ] && exit 0\nexec \"$@\"\n")
set(sudo_refused "#!/bin/sh\necho 'sudo: a password is required' >&2\necho \"$*\" >> \"$(dirname \"$0\")/sudo.log\"\nexit 1\n")
set(status_allowed 0)
set(status_refused 1)
set(err_allowed "build.sh: installing ${missing}\n")
set(err_refused "build.sh: missing Debian packages: ${missing}\nbuild.sh: install them as root (apt-get install ${missing}) or run this script as root, then again\n")
set(apt_allowed "update -q\ninstall -y -q --no-install-recommends ${missing}\n")
set(apt_refused "")

foreach(case ${cases})
  set(bin ${WORK}/${case})
  file(REMOVE_RECURSE ${bin})
  file(MAKE_DIRECTORY ${bin})
  file(WRITE ${bin}/id "#!/bin/sh\n[ \"$1\" = -u ] && echo 1000 && exit 0\nexec /usr/bin/id \"$@\"\n")
  file(WRITE ${bin}/dpkg-query "#!/bin/sh\necho not-installed\n")
  file(WRITE ${bin}/apt-get "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/apt-get.log\"\n")
  file(WRITE ${bin}/sudo "${sudo_${case}}")
  file(CHMOD ${bin}/id ${bin}/dpkg-query ${bin}/apt-get ${bin}/sudo PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${bin}:$ENV{PATH}" bash ${SOURCE}/build.sh deps ci
                  INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  set(apt "")
  if(EXISTS ${bin}/apt-get.log)
    file(READ ${bin}/apt-get.log apt)
  endif()
  if(NOT status EQUAL ${status_${case}} OR NOT err STREQUAL "${err_${case}}" OR NOT apt STREQUAL "${apt_${case}}")
    message(FATAL_ERROR "build.sh deps ci with sudo ${case}: status ${status}, stderr\n${err}\napt-get run as\n${apt}\n"
                        "wanted: status ${status_${case}}, stderr\n${err_${case}}\napt-get run as\n${apt_${case}}")
  endif()
  file(REMOVE_RECURSE ${bin})
endforeach()
message("build.sh installs through sudo where sudo allows it, and says what to install where it does not")
