-- The benchmark's programs in Lua. bench_vm loads this file into its own Lua state and calls the functions
-- of the returned table; from the shell: lua5.4 programs.lua <name> <n>
local function countloop(n)
  local s = 0
  for i = 1, n do s = s + 1 end
  return s
end

local function addloop(n)
  local s, d = 0, 1
  for i = 1, n do s = s + d end
  return s
end

local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local function build(n)
  local s = ""
  for i = 1, n do s = s .. "ab" end
  return #s
end

local programs = { countloop = countloop, addloop = addloop, fib = fib, build = build }
if arg and arg[1] then
  -- Prints the result and the seconds the program took, measured inside the interpreter.
  local start = os.clock()
  local result = programs[arg[1]](tonumber(arg[2]))
  print(result, os.clock() - start)
end
return programs
