# Fails when a name private to one source could change what a later source of the same
# unity batch means.
#
#   cmake -DBUILD=<build tree> -P CheckUnityBatches.cmake
#
# A unity build compiles the sources of a batch as one unit, in order, so whatever a source
# declares in its anonymous namespace, its using-declarations and aliases, and every macro
# it leaves defined, are in scope for the sources after it. Two same-named functions with the
# same parameters fail to compile, but with different parameters they overload, and a call
# in the later source may then pick the earlier source's function without a word. So no
# name that a source keeps to itself may appear unqualified in a later source of its batch
# (rename one of them, or order the sources so that the one whose names would reach the
# others comes last), and a using-directive at namespace scope must be repeated by every
# later source of the batch.
#
# The batches are read from the unity sources that CMake wrote (`Unity/unity_*.cxx`) and
# the build compiles, so the check sees exactly what the compiler sees. Sources are read
# as clang-format leaves them: a declaration of an anonymous namespace starts in the first
# column.

cmake_minimum_required(VERSION 3.25)

if(NOT BUILD)
  message(FATAL_ERROR "usage: cmake -DBUILD=<build tree> -P CheckUnityBatches.cmake")
endif()

# The words that declare rather than name; a private name is never one of them.
set(KEYWORDS alignas auto bool char class const constexpr consteval constinit decltype double enum explicit extern
  float friend inline int long namespace noexcept operator return short signed sizeof static struct template
  thread_local typename union unsigned using virtual void volatile)

# Reads SOURCE into TEXT without comments, string and character literals, or line
# continuations, so that only code is left; semicolons and brackets, which CMake's lists
# would take apart, become spaces and parentheses.
function(read_code source)
  file(READ "${source}" text)
  string(REGEX REPLACE "\\\\\n" " " text "${text}")
  string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"" "\"\"" text "${text}")
  string(REGEX REPLACE "'([^'\\\\\n]|\\\\.)+'" "' '" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REPLACE ";" " " text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  set(TEXT "${text}" PARENT_SCOPE)
endfunction()

# Sets NAMES to what SOURCE declares in its anonymous namespaces (the name of each
# declaration that starts in the first column at the namespace's own depth), to what its
# using-declarations and aliases at namespace scope name, and to the macros it defines and
# does not undefine. A using-declaration or alias may be repeated alike, and means the same
# then, so USINGS holds each as "name=declaration". DIRECTIVES holds its using-directives at
# namespace scope, which reach every later source of the batch.
function(private_names source)
  read_code("${source}")
  string(REPLACE "\n" ";" lines "${TEXT}")
  set(names "")
  set(usings "")
  set(directives "")
  set(depth 0)
  set(anonymous_depth -1) # the depth inside the innermost anonymous namespace, or -1
  foreach(line IN LISTS lines)
    # A line that starts in the first column is at namespace scope: bodies are indented.
    if(line MATCHES "^using +namespace +std::([a-z_]+_)?literals")
      # only literal suffixes, which nothing else spells
    elseif(line MATCHES "^using +namespace +([A-Za-z0-9_:]+)")
      list(APPEND directives "using namespace ${CMAKE_MATCH_1}")
    elseif(line MATCHES "^using +([A-Za-z_][A-Za-z0-9_]*) *=" OR line MATCHES "^using +[A-Za-z0-9_:]*::([A-Za-z_][A-Za-z0-9_]*) *$")
      string(STRIP "${line}" declaration)
      list(APPEND usings "${CMAKE_MATCH_1}=${declaration}")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(anonymous_depth GREATER_EQUAL 0 AND depth EQUAL anonymous_depth AND line MATCHES "^[A-Za-z_]")
      set(declaration "${line}")
      string(REGEX REPLACE "operator[^(]*\\(.*" "" declaration "${declaration}")
      # Template arguments hide nothing that is declared, so they go first, innermost out.
      set(previous "")
      while(NOT declaration STREQUAL previous)
        set(previous "${declaration}")
        string(REGEX REPLACE "<[^<>]*>" " " declaration "${declaration}")
      endwhile()
      if(declaration MATCHES "^(template|namespace|public|private|protected)")
        # nothing is named here, or the name is on a line of its own
      elseif(declaration MATCHES "^(enum class|enum struct|struct|class|union|enum|concept) +([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND names ${CMAKE_MATCH_2})
      elseif(declaration MATCHES "^[^(={]*[^A-Za-z0-9_:]([A-Za-z_][A-Za-z0-9_]*) *[(={]")
        list(APPEND names ${CMAKE_MATCH_1})
      elseif(declaration MATCHES "^[^(={]*[^A-Za-z0-9_:]([A-Za-z_][A-Za-z0-9_]*) *$")
        list(APPEND names ${CMAKE_MATCH_1}) # a variable without initialiser
      endif()
      # One declaration may name several (`constexpr int A = 1, B = 2;`): with what
      # brackets and braces hold taken out, innermost first, and anything from one left
      # open to the end of the line, each comma left comes before the next name.
      if(NOT declaration MATCHES "^(template|namespace|public|private|protected|enum|struct|class|union|concept)")
        set(previous "")
        while(NOT declaration STREQUAL previous)
          set(previous "${declaration}")
          string(REGEX REPLACE "\\([^(){}]*\\)|{[^(){}]*}" " " declaration "${declaration}")
        endwhile()
        string(REGEX REPLACE "[({].*" "" declaration "${declaration}")
        string(REGEX MATCHALL ", *[*&]* *[A-Za-z_][A-Za-z0-9_]*" more "${declaration}")
        foreach(name IN LISTS more)
          string(REGEX REPLACE "^, *[*&]* *" "" name "${name}")
          list(APPEND names ${name})
        endforeach()
      endif()
    endif()
    if(line MATCHES "^#define +([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^#undef +([A-Za-z_][A-Za-z0-9_]*)")
      list(REMOVE_ITEM names ${CMAKE_MATCH_1})
    endif()
    if(line MATCHES "^namespace +{" OR line MATCHES "^inline namespace +{")
      math(EXPR anonymous_depth "${depth} + 1")
    endif()
    string(REGEX REPLACE "[^{]" "" opening "${line}")
    string(REGEX REPLACE "[^}]" "" closing "${line}")
    string(LENGTH "${opening}" opened)
    string(LENGTH "${closing}" closed)
    math(EXPR depth "${depth} + ${opened} - ${closed}")
    if(anonymous_depth GREATER depth)
      set(anonymous_depth -1)
    endif()
  endforeach()
  list(REMOVE_ITEM names ${KEYWORDS})
  list(REMOVE_DUPLICATES names)
  set(NAMES "${names}" PARENT_SCOPE)
  set(USINGS "${usings}" PARENT_SCOPE)
  set(DIRECTIVES "${directives}" PARENT_SCOPE)
endfunction()

# Sets WORDS to the identifiers SOURCE uses unqualified: not after `.`, `->` or `::`,
# where a name of another source could not be found.
function(unqualified_words source)
  read_code("${source}")
  string(REGEX MATCHALL "(\\.|->|::)? *[A-Za-z_][A-Za-z0-9_]*" words "${TEXT}")
  list(FILTER words EXCLUDE REGEX "^(\\.|->|::)")
  list(TRANSFORM words STRIP)
  list(REMOVE_DUPLICATES words)
  set(WORDS "${words}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE batches "${BUILD}/unity_*.cxx")
list(FILTER batches INCLUDE REGEX "/Unity/unity_[^/]*$")
# CMake leaves the batches of an earlier configuration in a reused build tree (batches of
# another size, or before a source was renamed), and those are no longer compiled. Where
# the tree is Ninja's, only the batches that build.ninja compiles are read.
if(EXISTS "${BUILD}/build.ninja")
  file(STRINGS "${BUILD}/build.ninja" compiled REGEX "^build ([^:]*/)?Unity/unity_[^/:]*\\.cxx\\.o:")
  list(TRANSFORM compiled REPLACE "^build ([^:]*)\\.o:.*" "\\1")
  set(current "")
  get_filename_component(root "${BUILD}" ABSOLUTE)
  foreach(batch IN LISTS batches)
    get_filename_component(path "${batch}" ABSOLUTE)
    file(RELATIVE_PATH relative "${root}" "${path}")
    if(relative IN_LIST compiled)
      list(APPEND current "${batch}")
    endif()
  endforeach()
  set(batches "${current}")
endif()
set(failures "")
set(checked 0)
foreach(batch IN LISTS batches)
  file(STRINGS "${batch}" includes REGEX "^#include \"")
  set(sources "")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" source "${include}")
    list(APPEND sources "${source}")
  endforeach()
  list(LENGTH sources count)
  math(EXPR checked "${checked} + ${count}")
  set(earlier "")            # "name|source" of every private name of the sources so far
  set(earlier_usings "")     # "name=declaration" of their using-declarations and aliases
  set(earlier_directives "") # "directive|source" of their using-directives
  foreach(source IN LISTS sources)
    private_names("${source}")
    if(earlier OR earlier_directives)
      unqualified_words("${source}")
      foreach(entry IN LISTS earlier)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 name)
        list(GET parts 1 owner)
        if(NOT name IN_LIST WORDS)
          continue()
        endif()
        # The same using-declaration or alias, repeated alike, means the same, and so does
        # a using-declaration of a name that the later source reaches by a using-directive.
        set(alike FALSE)
        foreach(using IN LISTS USINGS)
          if(using MATCHES "^${name}=" AND using IN_LIST earlier_usings)
            set(alike TRUE)
          endif()
        endforeach()
        foreach(using IN LISTS earlier_usings)
          if(using MATCHES "^${name}=using +:*([A-Za-z0-9_:]+)::${name}$")
            if("using namespace ${CMAKE_MATCH_1}" IN_LIST DIRECTIVES)
              set(alike TRUE)
            endif()
          endif()
        endforeach()
        if(NOT alike)
          list(APPEND failures "${name}: private to ${owner}, and named again in ${source}, which follows it in ${batch}")
        endif()
      endforeach()
      foreach(entry IN LISTS earlier_directives)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 directive)
        list(GET parts 1 owner)
        if(NOT directive IN_LIST DIRECTIVES)
          list(APPEND failures "${directive}: in ${owner}, and so in ${source}, which follows it in ${batch} without it")
        endif()
      endforeach()
    endif()
    foreach(name IN LISTS NAMES)
      list(APPEND earlier "${name}|${source}")
    endforeach()
    list(APPEND earlier_usings ${USINGS})
    foreach(directive IN LISTS DIRECTIVES)
      list(APPEND earlier_directives "${directive}|${source}")
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " report)
  message(FATAL_ERROR "names private to a source are seen by later sources of its unity batch:\n  ${report}")
endif()
list(LENGTH batches batch_count)
message(STATUS "${checked} sources in ${batch_count} unity batches, no private name seen by another source")
