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

-- Over -n .. n the sum comes back to 0, in the machine's 32-bit integers as in Lua's.
local function sumloop(n)
  local s = 0
  for i = -n, n do s = s + i end
  return s
end

local function twoloop(n)
  local s, t, d = 0, 0, 1
  for i = 1, n do
    s = s + d
    t = t + 2
  end
  return s + t
end

local function nestloop(n)
  local s, d = 0, 1
  for j = 1, n do
    for i = 1, 1000 do s = s + d end
  end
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

local function keyed(n)
  local m, s = {}, 0
  for i = 1, n do m["k" .. i] = i end
  for i = 1, n do s = s + m["k" .. i] end
  return s
end

local function unkeyed(n)
  local a, s = {}, 0
  for i = 1, n do a[#a + 1] = i end
  for i = 1, n do s = s + a[i] end
  return s
end

local function sieve(n)
  local flags, found = {}, 0
  for i = 1, n do flags[#flags + 1] = 1 end
  for i = 2, n do
    if flags[i] == 1 then
      found = found + 1
      local j = i + i
      while j <= n do
        flags[j] = 0
        j = j + i
      end
    end
  end
  return found
end

local function filled(n)
  local a = {}
  for i = 1, n do a[#a + 1] = i end
  return #a
end


local function collatz(n)
  local steps = 0
  for i = 1, n do
    local x = i
    while x ~= 1 do
      if x % 2 == 0 then
        x = x // 2
      else
        x = 3 * x + 1
      end
      steps = steps + 1
    end
  end
  return steps
end

local function collatzodd(n)
  local total, odd, k = 0, 0, 2
  repeat
    local v = k
    repeat
      if v % 2 ~= 1 then
        v = v // 2
      else
        v = v * 3 + 1
        odd = odd + 1
      end
      total = total + 1
    until v <= 1
    k = k + 1
  until k > n
  return total + odd
end

local function affine(x)
  return x * 0.5 + 1.25
end

local function calls(n)
  local s = 0.0
  for i = 1, n do s = s + affine(i * 0.001) end
  return math.floor(s / n * 10)
end

local function midpoint(a, b)
  return (a + b) / 2
end

local function callstwo(n)
  local t, total = 0.0, 0.0
  for j = 1, n do
    t = t + 0.25
    local m = midpoint(t, 3.5)
    total = total + m
  end
  return math.floor(total / n)
end

local function arrayloop(n)
  local price, count = {}, {}
  for i = 1, 1000 do
    price[#price + 1] = i % 17 + 1
    count[#count + 1] = i % 5
  end
  local total, items = 0, 0
  for r = 1, n do
    for i = 1, 1000 do
      local c = count[i]
      total = total + price[i] * c
      items = items + c
    end
  end
  return total + items
end

local function scaled(x, low, high)
  local r = x * 3
  if r > high then
    r = r - high
  end
  return r + low
end

local function helperloop(n)
  local s = 0
  for i = 1, n do s = s + scaled(i % 64, 1, 150) end
  return s
end

local function joined(first, second)
  return first .. second
end

local function texthelper(n)
  local given, family, total = "Anna", "Smith", 0
  for i = 1, n do
    total = total + #joined(given, family) + #joined(family, ", ")
  end
  return total
end

local function longsum(n)
  local s, d = 0, 1
  for i = 1, n do s = s + d end
  return s
end

local function affinelocal(x)
  local y = x * 0.5
  return y + 1
end

local function callslocal(n)
  local s = 0.0
  for i = 1, n do s = s + affinelocal(i * 0.001) end
  return math.floor(s / n * 10)
end

local programs = { countloop = countloop, addloop = addloop, sumloop = sumloop, twoloop = twoloop,
                   nestloop = nestloop, fib = fib, build = build,
                   collatz = collatz, collatzodd = collatzodd, calls = calls, callstwo = callstwo }
programs.keyed, programs.unkeyed, programs.sieve, programs.filled = keyed, unkeyed, sieve, filled
programs.arrayloop, programs.helperloop, programs.texthelper = arrayloop, helperloop, texthelper
programs.longsum, programs.callslocal = longsum, callslocal
if arg and arg[1] then
  -- Prints the result and the seconds the program took, measured inside the interpreter.
  local start = os.clock()
  local result = programs[arg[1]](tonumber(arg[2]))
  print(result, os.clock() - start)
end
return programs
