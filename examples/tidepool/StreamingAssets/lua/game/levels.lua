-- The levels: what each one asks and gives. A real game reads this from its level files; here the
-- numbers are made from the level's number.
local Levels = { count = 1000 }

function Levels.info(n)
  return {
    target = 1000 + n * 150,
    moves = 20 + n % 10,
    shells = 50 + 10 * (n % 9),
    score = 1240 + n * 150,      -- what a win scores
    stars = 3 - (n - 1) % 3,     -- and the stars it earns
  }
end

return Levels
