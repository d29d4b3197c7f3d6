-- The benchmark's programs in Lua: lua5.4 programs.lua <name> <n>
local function countloop(n)
  local s = 0
  for i = 1, n do s = s + 1 end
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

local programs = { countloop = countloop, fib = fib, build = build }
print(programs[arg[1]](tonumber(arg[2])))
