-- The example region's database, made once by an administrator (psql -f):
-- the site makes its own tables on its first start.
CREATE ROLE fightgame LOGIN PASSWORD :'password';
CREATE DATABASE fightgame OWNER fightgame;
