-- The converter's target table: one row per purchasable furniture item.
-- Text columns are wide enough for the item files as they are written (name and var can be long).
CREATE TABLE IF NOT EXISTS furniture_template (
    id INT UNSIGNED NOT NULL AUTO_INCREMENT,
    cust TEXT NOT NULL,
    height TEXT NOT NULL,
    inroom TEXT NOT NULL,
    iss TEXT NOT NULL,
    loc TEXT NOT NULL,
    name MEDIUMTEXT NOT NULL,
    hsit TEXT NOT NULL,
    type TEXT NOT NULL,
    var MEDIUMTEXT NOT NULL,
    buyid VARCHAR(255) NOT NULL,
    stack TEXT NOT NULL,
    PRIMARY KEY (id),
    KEY buyid (buyid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
